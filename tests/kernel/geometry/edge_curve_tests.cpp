// Curves of edges and halfedges on hand-built topology: the near-closed
// rule, closed and ring edges, the choice among a tolerant edge's halfedge
// curves, the simplest curve and its surface ratings, the warnings of
// rubber and isolated vertices, and the cache of vertex parameters on
// intersection curves.
#include "tests/kernel/geometry/intersection_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

double gap(vector a, vector b) { return length(a - b); }

// Builds just enough topology for the curve queries: edges with a ring of halfedges linked through
// `other`, and a loop and a face where a halfedge needs a surface. There are no bodies or shells,
// and the loops are not linked back to their halfedges.
class EdgeCurves : public IntersectionCurves {
protected:
    VERTEX_s* vertex(vector at, double tolerance = NULL_DOUBLE)
    {
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* p = make<POINT_s>(POINT_nt);
        p->pvec = at;
        v->point = p;
        v->tolerance = tolerance;
        return v;
    }

    // An edge from `from` to `to` (null: a ring edge) on `curve`, with a
    // '+' halfedge and a '-' halfedge, neither in a loop.
    EDGE_s* edge(node* curve, VERTEX_s* from, VERTEX_s* to, double tolerance = NULL_DOUBLE)
    {
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        // The halfedges of an edge form a closed ring through `other`. add_halfedge relies on this
        // to find the last one, and on the '-' halfedge being second.
        plus->other = minus;
        minus->other = plus;
        plus->edge = minus->edge = e;
        // A halfedge points at the vertex where it ends. The start of the edge is therefore found
        // on the '-' halfedge, and a ring edge has null in both places.
        plus->vertex = to;
        minus->vertex = from;
        e->halfedge = plus;
        e->curve = curve;
        e->tolerance = tolerance;
        return e;
    }

    // A further halfedge of the edge, after the last in the ring, in a loop
    // of a face on `surface`, carrying `curve`.
    HALFEDGE_s* add_halfedge(EDGE_s* e, char sense, node* curve, node* surface)
    {
        auto* h = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* loop = make<LOOP_s>(LOOP_nt);
        auto* face = make<FACE_s>(FACE_nt);
        face->surface = surface;
        loop->face = face;
        h->loop = loop;
        h->sense = sense;
        h->edge = e;
        h->curve = curve;
        // Appending at the end keeps the plain '+' halfedge from edge() at the head of the ring,
        // so a query has to pass over it to reach a halfedge that has a curve.
        HALFEDGE_s* last = e->halfedge;
        while (last->other != e->halfedge) last = last->other;
        last->other = h;
        h->other = e->halfedge;
        // The end vertex is taken from the two halfedges that edge() made: the head ends at the
        // edge's end, the second at its start. This still holds after the linking above, because
        // the new halfedge goes in behind both of them.
        h->vertex = sense == '+' ? e->halfedge->vertex : e->halfedge->other->vertex;
        return h;
    }

    // Puts an existing halfedge of the edge in a loop of a face on `surface`
    // with its own curve.
    static void give_loop(HALFEDGE_s* h, node* curve, node* surface)
    {
        auto* loop = make<LOOP_s>(LOOP_nt);
        auto* face = make<FACE_s>(FACE_nt);
        face->surface = surface;
        loop->face = face;
        h->loop = loop;
        h->curve = curve;
    }

    node* line = nullptr;

    // Runs before each test. The base fixture is set up first, then the binomial tables and the
    // evaluation caches for B-curves and B-surfaces, and the shared line is made last.
    void SetUp() override
    {
        IntersectionCurves::SetUp();
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
        line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    }

    // "" when fn raised nothing; the routine of a not-available
    // failure; "class <class> <routine>" for another kernel failure.
    template <class Fn>
    static std::string raised_by(Fn&& fn)
    {
        return ERR_protect(
            [&] {
                fn();
                return std::string();
            },
            [](const ERR_record& r) {
                // The two forms of the text let a caller tell the failures apart: a bare routine
                // name stands for a not-available failure, and a text beginning with "class" for
                // any other one.
                if (r.code == ERR_code_not_available) return std::string(r.routine);
                return "class " + std::to_string(r.error_class) + " " + std::string(r.routine);
            });
    }

    // A trimmed curve over an SP-curve whose B-curve has the given degree.
    node* sp_halfedge_curve(int degree, node* surface)
    {
        std::vector<double> vertices;
        // The control points are spaced evenly along v = 0, for degree 2 at u = 0, 0.5 and 1, so
        // the curve is u = t whatever the degree. Two such curves differ in degree but not in
        // shape. The degree must be at least 1 because it is the divisor.
        for (int i = 0; i <= degree; ++i) vertices.insert(vertices.end(), {double(i) / degree, 0.0});
        const double knots[2] = {0, 1};
        const int mults[2] = {degree + 1, degree + 1};
        B_CURVE_s* b = GDS_create_b_curve(2, degree, degree + 1, vertices.data(), 2, knots, mults, false, false,
                                          false, DS_temporary);
        SP_CURVE_s* sp = GDS_create_sp_curve(b, surface, DS_temporary);
        // The trim points are fixed in model space, so the surface has to map (0, 0) to the origin
        // and (1, 0) to (1, 0, 0).
        return as_node(GDS_create_trimmed_curve(as_node(sp), {0, 0, 0}, {1, 0, 0}, 0.0, 1.0, DS_temporary));
    }
};

}  // namespace

TEST_F(EdgeCurves, NearlyClosedEdgesGetEndsOnTheCurve)
{
    const double res = RES_session_linear();
    struct gap_case {
        const char* name;
        double gap;
        bool moved;
    };
    // The limit of the near-closed rule lies somewhere between these two gaps; the test does not
    // fix it more closely. Below it the ends are moved onto the line and get parameters, above it
    // they stay at the vertices, 0.4 resolutions off the line, without parameters.
    const gap_case cases[] = {{"3 resolutions apart", 3 * res, true}, {"6 resolutions apart", 6 * res, false}};
    for (const gap_case& c : cases) {
        // Both vertices a little off the line, `gap` apart along it.
        VERTEX_s* from = vertex({0, 0.4 * res, 0});
        VERTEX_s* to = vertex({c.gap, 0.4 * res, 0});
        EDGE_s* e = edge(line, from, to);
        bool sense = false;
        cvec start{}, end{};
        const bounded_curve piece = QTP_bcurve_of_edge(&sense, &start, &end, e, true);
        // The caller's own cvecs hold the ends. With null pointers, as in the tests below, the
        // routine still returns ends, in storage that the caller does not supply.
        ASSERT_EQ(piece.start, &start) << c.name;
        EXPECT_TRUE(sense);
        if (c.moved) {
            EXPECT_EQ(start.pvec.y, 0.0) << c.name << ": on the line";
            EXPECT_EQ(end.pvec.y, 0.0) << c.name;
            EXPECT_NEAR(start.t, 0.0, 1e-15) << c.name;
            EXPECT_NEAR(end.t, c.gap, 1e-15) << c.name;
        } else {
            EXPECT_EQ(start.pvec, from->point->pvec) << c.name << ": the vertex positions";
            EXPECT_EQ(end.pvec, to->point->pvec) << c.name;
            EXPECT_EQ(start.t, NULL_DOUBLE) << c.name;
            EXPECT_EQ(end.t, NULL_DOUBLE) << c.name;
        }
    }
}

TEST_F(EdgeCurves, ClosedAndRingEdges)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1, DS_temporary, X));
    VERTEX_s* v = vertex({1, 0, 0});
    bool sense = false;
    cvec start{}, end{};
    ASSERT_NE(QTP_bcurve_of_edge(&sense, &start, &end, edge(circle, v, v), true).start, nullptr);
    EXPECT_EQ(start.pvec, end.pvec) << "a closed edge starts and ends at its one vertex";

    // With no vertices to start from, the ends come from the circle itself. Its reference
    // direction is X, so both ends lie at (1, 0, 0), the start of its parameter range.
    EDGE_s* ring = edge(circle, nullptr, nullptr);
    const bounded_curve whole = QTP_bcurve_of_edge(&sense, nullptr, nullptr, ring, true);
    ASSERT_NE(whole.start, nullptr);
    EXPECT_EQ(whole.start->curve, circle);
    EXPECT_LE(gap(whole.start->pvec, {1, 0, 0}), 1e-15);
    EXPECT_EQ(whole.start->pvec, whole.end->pvec);

    tol_bounded_curve tol{};
    ASSERT_NE(QTP_tol_bcurve_of_edge(&tol, &sense, nullptr, nullptr, ring, true)->start, nullptr);
    // Neither the ring edge nor any vertex has a tolerance, so the null values have to come
    // through unchanged and no default is put in their place.
    EXPECT_EQ(tol.start->tol, NULL_DOUBLE);
    EXPECT_EQ(tol.end->tol, NULL_DOUBLE);
    EXPECT_EQ(tol.start->cntr, null_vector);
    EXPECT_EQ(tol.mid_tol, NULL_DOUBLE);
}

TEST_F(EdgeCurves, TolerantEdgesTakeAPlusHalfedgeCurveFirst)
{
    // Each halfedge curve a trimmed line of its own; the bounded curve
    // names the line.
    node* minus_line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    // The two lines are equal in shape but are separate nodes, so comparing pointers tells whose
    // curve was chosen.
    node* plus_line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    // Runs from parameter 1 down to 0, the way the '-' halfedge goes. A query that takes this
    // curve must therefore answer sense false, against the edge.
    node* minus_curve = as_node(GDS_create_trimmed_curve(minus_line, {1, 0, 0}, {0, 0, 0}, 1.0, 0.0, DS_temporary));
    node* plus_curve = as_node(GDS_create_trimmed_curve(plus_line, {0, 0, 0}, {1, 0, 0}, 0.0, 1.0, DS_temporary));
    VERTEX_s* from = vertex({0, 0, 0}, 1e-5);
    VERTEX_s* to = vertex({1, 0, 0});

    // The ring: '+' (in no loop), '-' with a curve, '+' with a curve.
    EDGE_s* both = edge(nullptr, from, to, 1e-4);
    // The edge itself has no curve, so the halfedges are the sole source. In `both` the '-' curve
    // comes earlier in the ring, and the '+' curve has to win all the same.
    give_loop(both->halfedge->other, minus_curve, plane);
    add_halfedge(both, '+', plus_curve, plane);
    // The ring: '+' (in no loop), '-' with a curve.
    EDGE_s* lone = edge(nullptr, from, to, 1e-4);
    give_loop(lone->halfedge->other, minus_curve, plane);

    struct choice_case {
        const char* name;
        EDGE_s* e;
        node* curve;
        bool sense;
    };
    const choice_case cases[] = {{"'-' then '+'", both, plus_line, true}, {"a lone '-'", lone, minus_line, false}};
    for (const choice_case& c : cases) {
        // Starting from the opposite of the expected answer makes a sense that was never written
        // fail the check.
        bool sense = !c.sense;
        const bounded_curve piece = QTP_bcurve_of_edge(&sense, nullptr, nullptr, c.e, true);
        ASSERT_NE(piece.start, nullptr) << c.name;
        EXPECT_EQ(piece.start->curve, c.curve) << c.name;
        EXPECT_EQ(sense, c.sense) << c.name;

        tol_bounded_curve tol{};
        sense = !c.sense;
        QTP_tol_bcurve_of_edge(&tol, &sense, nullptr, nullptr, c.e, true);
        ASSERT_NE(tol.start, nullptr) << c.name;
        EXPECT_EQ(sense, c.sense) << c.name;
        EXPECT_EQ(tol.mid_tol, 1e-4) << c.name;
        // The vertex at the curve's start is the edge's start for a curve
        // running with the edge, its end otherwise.
        const VERTEX_s* at_start = c.sense ? from : to;
        EXPECT_EQ(tol.start->cntr, at_start->point->pvec) << c.name;
        // `to` was made without a tolerance, so half the session resolution stands in for it.
        // `both` starts at `from` and gives 1e-5; `lone` runs backwards, starts at `to` and gives
        // the default.
        EXPECT_EQ(tol.start->tol, at_start == from ? 1e-5 : 0.5 * RES_session_linear()) << c.name;

        bool along = false;
        EXPECT_EQ(QTP_unbounded_curve_of_edge(&along, c.e), c.curve) << c.name;
        EXPECT_EQ(along, c.sense) << c.name;
    }
}

TEST_F(EdgeCurves, SimplestCurveOfATolerantEdge)
{
    const double uk[] = {0, 1};
    const int um[] = {2, 2};
    // The net makes the patch S(u, v) = (u, v, 0), with v varying fastest in the list. The line v
    // = 0 then runs from the origin to (1, 0, 0), as sp_halfedge_curve requires.
    const double net[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    node* bsurf = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, net, 2, 2, uk, uk, um, um, false, false, false,
                                                       false, false, 3, '+', DS_temporary));
    node* other_plane = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, X));
    struct simplest_case {
        const char* name;
        node* first_surface;
        int first_degree;
        node* second_surface;
        int second_degree;
        int expected;  // 0 the '-' halfedge's curve, 1 the '+' one's
        bool sense;
    };
    // The surface weighs more than the degree: in the first row degree 3 on a plane beats degree 2
    // on a B-surface. Between two planes the lower degree wins, and for equal degrees the '+'
    // curve does, although it comes later in the ring.
    const simplest_case cases[] = {
        {"plane over B-surface", bsurf, 2, plane, 3, 1, true},
        {"B-surface under plane", plane, 3, bsurf, 2, 0, false},
        {"degree 2 over 3 on two planes", plane, 2, other_plane, 3, 0, false},
        {"equal degrees: the '+' one", plane, 2, other_plane, 2, 1, true},
    };
    for (const simplest_case& c : cases) {
        node* minus_curve = sp_halfedge_curve(c.first_degree, c.first_surface);
        node* plus_curve = sp_halfedge_curve(c.second_degree, c.second_surface);
        EDGE_s* e = edge(nullptr, vertex({0, 0, 0}), vertex({1, 0, 0}), 1e-4);
        give_loop(e->halfedge->other, minus_curve, c.first_surface);
        add_halfedge(e, '+', plus_curve, c.second_surface);
        // The '+' halfedge that opens the ring carries nothing.
        bool sense = !c.sense;
        const bounded_curve piece = QTP_simplest_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
        ASSERT_NE(piece.start, nullptr) << c.name;
        node* chosen = c.expected == 1 ? plus_curve : minus_curve;
        // The answer names the SP-curve under the trimmed curve, so the trim has to be unwrapped
        // before comparing.
        EXPECT_EQ(piece.start->curve, reinterpret_cast<TRIMMED_CURVE_s*>(chosen)->basis_curve) << c.name;
        EXPECT_EQ(sense, c.sense) << c.name;
    }
}

TEST_F(EdgeCurves, SurfaceRatings)
{
    const double uk[] = {0, 1};
    const int um[] = {2, 2};
    const double net[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    node* bsurf = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, net, 2, 2, uk, uk, um, um, false, false, false,
                                                       false, false, 3, '+', DS_temporary));
    node* offset = as_node(GDS_create_offset_surf(bsurf, 0.1, '+', DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({plane, 1, 0, 'R'}, {offset, 1, 0, 'R'}, line, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    node* b_curve = sp_halfedge_curve(2, plane);
    // Unwraps the trimmed curve and then the SP-curve, leaving the plain B-curve of degree 2 for
    // the swept and the spun surface.
    b_curve = as_node(reinterpret_cast<SP_CURVE_s*>(reinterpret_cast<TRIMMED_CURVE_s*>(b_curve)->basis_curve)->b_curve);
    struct rating_case {
        const char* name;
        node* surface;
        int rating;
    };
    // Lower ratings count as simpler. Surfaces built on others rate above what they stand on: the
    // offset has 35 over a B-surface of 30, and the blend 45 over that offset.
    const rating_case cases[] = {
        {"plane", plane, 0},
        {"cylinder", cylinder, 0},
        {"B-surface", bsurf, 30},
        {"offset of a B-surface", offset, 35},
        {"blend over a plane and an offset B-surface", blend, 45},
        {"swept line", as_node(GDS_create_swept_surf(line, Z, '+', DS_temporary)), 10},
        {"swept B-curve", as_node(GDS_create_swept_surf(b_curve, Z, '+', DS_temporary)), 25},
        {"spun B-curve",
         as_node(GDS_create_spun_surf(b_curve, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary)), 30},
    };
    report_capture reports;
    for (const rating_case& c : cases) EXPECT_EQ(rate_sp_surface(c.surface), c.rating) << c.name;
    EXPECT_TRUE(reports.all().empty());
    // A curve is no surface at all, so it gets a rating above those in the table, and a report.
    // The capture was checked to be empty just before, which is why exactly one report is
    // expected.
    EXPECT_EQ(rate_sp_surface(line), 100);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Unexpected surface type $=node");
}

TEST_F(EdgeCurves, RubberAndIsolatedVerticesWarn)
{
    report_capture reports;
    // No point is attached to this vertex, and that is what makes it rubber. The curve query then
    // warns and returns null ends instead of raising a failure.
    VERTEX_s* rubber = make<VERTEX_s>(VERTEX_nt);
    EDGE_s* e = edge(line, vertex({0, 0, 0}), rubber);
    bool sense = true;
    const bounded_curve piece = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
    EXPECT_EQ(piece.start, nullptr);
    EXPECT_EQ(piece.end, nullptr);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "$node has rubber vertex");
    EXPECT_EQ(reports.all()[0].error_class, ERR_warning);

    reports.clear();
    tol_bounded_curve tol{};
    QTP_tol_bcurve_of_halfedge(&tol, &sense, nullptr, nullptr, e->halfedge, true);
    EXPECT_EQ(tol.start, nullptr);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Edge of $node has a rubber vertex");

    struct halfedge_case {
        const char* name;
        // The three routines return different types, so each lambda reduces its answer to one
        // question: did it come back without a curve?
        std::function<bool(HALFEDGE_s*)> call;
    };
    // The halfedge belongs to no edge, which is how these routines recognise an isolated vertex.
    auto* lonely = make<HALFEDGE_s>(HALFEDGE_nt);
    const halfedge_case cases[] = {
        {"unbounded", [&](HALFEDGE_s* h) { return QTP_unbounded_curve_of_halfedge(&sense, h) == nullptr; }},
        {"bounded", [&](HALFEDGE_s* h) { return QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h, true).start == nullptr; }},
        {"tolerant",
         [&](HALFEDGE_s* h) { return QTP_tol_bcurve_of_halfedge(&tol, &sense, nullptr, nullptr, h, true)->start == nullptr; }},
    };
    for (const halfedge_case& c : cases) {
        reports.clear();
        EXPECT_TRUE(c.call(lonely)) << c.name;
        ASSERT_EQ(reports.all().size(), 1u) << c.name;
        EXPECT_EQ(reports.all()[0].format, "Isolated vertex $node") << c.name;
    }
}

TEST_F(EdgeCurves, HalfedgeCurvesRunWithTheHalfedge)
{
    VERTEX_s* from = vertex({0, 0, 0}, 2e-6);
    VERTEX_s* to = vertex({1, 0, 0}, 3e-6);
    EDGE_s* e = edge(line, from, to);
    bool sense = true;
    cvec start{}, end{};
    ASSERT_NE(QTP_bcurve_of_halfedge(&sense, &start, &end, e->halfedge->other, true).start, nullptr);
    // The ends still follow the curve and not the halfedge: the start is `from`, although the '-'
    // halfedge begins at `to`. The sense alone tells that the two run in opposite directions.
    EXPECT_FALSE(sense) << "the '-' halfedge runs against the edge's curve";
    EXPECT_EQ(start.pvec, from->point->pvec);
    const interval range = QTP_halfedge_parameter_interval(e->halfedge);
    EXPECT_NEAR(range.low, 0.0, 1e-15);
    EXPECT_NEAR(range.high, 1.0, 1e-15);

    // A halfedge with its own curve: the whole curve, the halfedge's own
    // vertex tolerances at its ends.
    node* own = as_node(GDS_create_trimmed_curve(line, {1, 0, 0}, {0, 0, 0}, 1.0, 0.0, DS_temporary));
    reinterpret_cast<TRIMMED_CURVE_s*>(own)->sense = '+';
    // From here on the edge is changed, so the checks on the plain edge have to come before this.
    // With a curve of its own, running its way, the '-' halfedge answers sense true, and the
    // tolerances swap ends with it.
    give_loop(e->halfedge->other, own, plane);
    e->tolerance = 1e-4;
    tol_bounded_curve tol{};
    QTP_tol_bcurve_of_halfedge(&tol, &sense, nullptr, nullptr, e->halfedge->other, true);
    ASSERT_NE(tol.start, nullptr);
    EXPECT_TRUE(sense);
    EXPECT_EQ(tol.start->tol, 3e-6) << "a '-' halfedge starts at the edge's end vertex";
    EXPECT_EQ(tol.end->tol, 2e-6);
    EXPECT_EQ(tol.mid_tol, 1e-4);
}

// ---------------------------------------------------------------- intersection curves

TEST_F(EdgeCurves, IntersectionEdgesCacheTheirVertexParameters)
{
    // The marched circle from angle 0 to 2; the edge runs between angles
    // 0.5 and 1.5, inside it.
    INTERSECTION_s* c = curve(even_angles(9, 0.25));
    // Nine angles in steps of 0.25 end at 8 * 0.25 = 2, so 0.5 and 1.5 lie well inside the curve
    // and their parameters have to be computed.
    const hvec a = at_angle(0.5), b = at_angle(1.5);
    EDGE_s* e = edge(as_node(c), vertex(a.pvec), vertex(b.pvec));

    bool sense = true;
    cvec start{}, end{};
    // The last argument says whether parameters may be computed. This call has to come first,
    // while the cache is empty, to show that a refusal leaves nulls and stores nothing.
    std::string where = raised_by([&] { QTP_bcurve_of_edge(&sense, &start, &end, e, false); });
    ASSERT_EQ(where, "");
    EXPECT_EQ(start.t, NULL_DOUBLE) << "may not compute: no parameters";
    EXPECT_EQ(end.t, NULL_DOUBLE);
    EXPECT_EQ(DS_find_ephemeral(e, 71), nullptr) << "and nothing cached";

    where = raised_by([&] { QTP_bcurve_of_edge(&sense, &start, &end, e, true); });
    ASSERT_FALSE(where == "QCU__intersection_parameter") << "the call failed in " << where;
    ASSERT_EQ(where, "");
    ASSERT_NE(start.t, NULL_DOUBLE);
    ASSERT_NE(end.t, NULL_DOUBLE);
    // Key 71 holds two doubles on the edge, the end parameter before the start parameter. Code
    // that reads the pair in the natural order would swap the ends.
    const auto* cached = static_cast<const double*>(DS_find_ephemeral(e, 71));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached[0], end.t) << "the end vertex's parameter first";
    EXPECT_EQ(cached[1], start.t);

    cvec again_start{}, again_end{};
    // Computing is forbidden again, so these values can come from nowhere but the cache, and they
    // must be equal to the last bit.
    QTP_bcurve_of_edge(&sense, &again_start, &again_end, e, false);
    EXPECT_EQ(again_start.t, start.t) << "read back from the cache";
    EXPECT_EQ(again_end.t, end.t);
}

TEST_F(EdgeCurves, IntersectionEdgesEndingAtTheCurveEndsAreNotCached)
{
    INTERSECTION_s* c = curve(even_angles(9, 0.25));
    const vector first = at_angle(0.0).pvec, last = at_angle(2.0).pvec;
    for (bool reversed : {false, true}) {
        // The vertices lie at the two ends of the marched curve, in either order. Null parameters
        // are the answer here even though computing is allowed, and no cache entry is made.
        EDGE_s* e = reversed ? edge(as_node(c), vertex(last), vertex(first)) : edge(as_node(c), vertex(first), vertex(last));
        double t_start = 0, t_end = 0;
        const std::string where = raised_by([&] { QTP__edge_parms(e, true, &t_start, &t_end); });
        ASSERT_EQ(where, "");
        EXPECT_EQ(t_start, NULL_DOUBLE) << reversed;
        EXPECT_EQ(t_end, NULL_DOUBLE) << reversed;
        EXPECT_EQ(DS_find_ephemeral(e, 71), nullptr) << reversed;
    }
}
