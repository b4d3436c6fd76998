// Imprinting threads on nets, and what follows it: colouring, crimping,
// straightening, vertex matching, smoothing and coarse-edge refinement.
// The nets are unit grids on the plane z = 0, whose evaluation at (u, v) is
// the point (u, v, 0); the faces are polygons of model halfedges with one
// thread per edge.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/base/pth.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/facet/ren.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace net_test;

// Area of a loop in parameter space (negative for a clockwise hole).
double loop_area(fct_loop* loop)
{
    double a = 0;
    for (fct_halfedge* h : ring(loop)) {
        const fct_fvec& s = h->backward->vertex->fvec;
        const fct_fvec& e = h->vertex->fvec;
        a += s.u * e.v - e.u * s.v;
    }
    return a / 2;
}

double facet_area(fct_facet* f)
{
    double a = 0;
    for (fct_loop* l : loops(f)) a += loop_area(l);
    return a;
}

double area_of_colour(fct_net* net, fct_colour colour)
{
    double a = 0;
    for (fct_facet* f : facets(net))
        if (f->colour == colour) a += facet_area(f);
    return a;
}

// Side k of a cell made by `make_grid` (0 bottom, 1 right, 2 top, 3 left).
fct_halfedge* cell_side(fct_facet* cell, int k)
{
    fct_halfedge* h = cell->loop->halfedge;
    for (int i = 0; i < k; ++i) h = h->forward;
    return h;
}

// Cells of cw by ch over [x, x + nx cw] x [0, ny ch] sharing their sides,
// then the black exterior.
void make_grid(fct_net* net, int nx, int ny, double cw, double ch, double x = 0)
{
    std::vector<fct_facet*> cells(nx * ny, nullptr);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            fct_halfedge* h[4] = {nullptr, nullptr, nullptr, nullptr};
            if (j > 0) h[0] = cell_side(cells[(j - 1) * nx + i], 2);
            if (i > 0) h[3] = cell_side(cells[j * nx + i - 1], 1);
            const double x0 = x + i * cw, x1 = x + (i + 1) * cw, y0 = j * ch, y1 = (j + 1) * ch;
            const fct_fvec corner[4] = {planar(x1, y0), planar(x1, y1), planar(x0, y1), planar(x0, y0)};
            std::vector<fct_fvec> fresh;
            for (int k = 0; k < 4; ++k)
                if (h[k] == nullptr && h[(k + 1) % 4] == nullptr) fresh.push_back(corner[k]);
            cells[j * nx + i] = FCT_make_polygon_facet(net, 4, h, fresh.data());
        }
    ASSERT_NE(FCT_close_net(net), nullptr);
    expect_net_invariants(net, true);
}

// A face on the plane with one polygonal loop of model halfedges, each edge
// carrying a thread whose knots are given by position; a net of unit cells
// over [0, n] x [0, n], closed by its black exterior facet.
class Imprint : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        plane = xy_plane();
        net->surface = reinterpret_cast<node*>(plane);
        net->su_type = FCT_net_su_cells;
        face = make<FACE_s>(FACE_nt);
        face->surface = reinterpret_cast<node*>(plane);
        DS_attach_ephemeral(face, net, FCT_net_eph);
    }

    void TearDown() override
    {
        PTH_thread_system_running = false;
        FacetNet::TearDown();
    }

    // Unit cells [0, n] x [0, n] sharing their sides, then the exterior.
    void grid(int n) { make_grid(net, n, n, 1.0, 1.0); }

    // The face's loop: corner i to corner i + 1, each edge's thread with
    // the given inner knots (u, v) between its ends, all permanent.
    void polygon(const std::vector<std::pair<double, double>>& corners,
                 const std::vector<std::vector<std::pair<double, double>>>& inner = {})
    {
        const int n = static_cast<int>(corners.size());
        loop = make<LOOP_s>(LOOP_nt);
        loop->face = face;
        face->loop = loop;
        std::vector<VERTEX_s*> vx(n);
        for (int i = 0; i < n; ++i) vx[i] = make<VERTEX_s>(VERTEX_nt);
        fins.assign(n, nullptr);
        threads.assign(n, nullptr);
        for (int i = 0; i < n; ++i) {
            auto* edge = make<EDGE_s>(EDGE_nt);
            auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
            auto* out = make<HALFEDGE_s>(HALFEDGE_nt);
            fin->loop = loop;
            fin->edge = out->edge = edge;
            fin->sense = '+';
            out->sense = '-';
            fin->vertex = vx[(i + 1) % n];
            out->vertex = vx[i];
            fin->other = out;
            out->other = fin;
            edge->halfedge = fin;
            fins[i] = fin;
        }
        for (int i = 0; i < n; ++i) {
            fins[i]->forward = fins[(i + 1) % n];
            fins[i]->backward = fins[(i + n - 1) % n];
        }
        loop->halfedge = fins[0];
        for (int i = 0; i < n; ++i) {
            fct_thread* t = FCT_make_edge_thread(reinterpret_cast<node*>(fins[i]->edge));
            t->fins[0].net = net;
            std::vector<std::pair<double, double>> points{corners[i]};
            if (i < static_cast<int>(inner.size())) points.insert(points.end(), inner[i].begin(), inner[i].end());
            points.push_back(corners[(i + 1) % n]);
            for (const auto& [u, v] : points) {
                fct_knot* k = FCT_create_knot(t, nullptr);
                k->evals[0].fvec = planar(u, v);
                k->permanent = true;
            }
            threads[i] = t;
        }
    }

    int imprint(fct_knot** knot = nullptr, int* fin = nullptr)
    {
        fct_knot* k = nullptr;
        int f = -1;
        const int r = FCT__imprint_threads(&k, &f, reinterpret_cast<node*>(face));
        if (knot != nullptr) *knot = k;
        if (fin != nullptr) *fin = f;
        return r;
    }

    int temporary_knots() const
    {
        int n = 0;
        for (fct_thread* t : threads)
            for (fct_knot* k = t->first_knot; k != nullptr; k = k->next)
                if (!k->permanent) ++n;
        return n;
    }

    // Every knot of every thread lies at a net vertex at its position, with
    // a halfedge ending there that carries it.
    void expect_knots_at_vertices()
    {
        for (fct_thread* t : threads)
            for (fct_knot* k = t->first_knot; k != nullptr; k = k->next) {
                const fct_knot_eval& e = k->evals[0];
                ASSERT_EQ(e.where, FCT_at_vertex) << "knot at (" << e.fvec.u << "," << e.fvec.v << ")";
                auto* h = static_cast<fct_halfedge*>(e.what);
                EXPECT_NEAR(h->vertex->fvec.pvec.x, e.fvec.pvec.x, 1e-12);
                EXPECT_NEAR(h->vertex->fvec.pvec.y, e.fvec.pvec.y, 1e-12);
                EXPECT_TRUE(h->vertex->imprinted);
            }
    }

    // A face bounded by one ring edge (a single halfedge round one vertex)
    // and the edge's thread on this net, with no knots yet; *fin is the
    // face's halfedge.
    fct_thread* ring_edge_thread(HALFEDGE_s** fin_out)
    {
        loop = make<LOOP_s>(LOOP_nt);
        loop->face = face;
        face->loop = loop;
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* edge = make<EDGE_s>(EDGE_nt);
        auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* out = make<HALFEDGE_s>(HALFEDGE_nt);
        fin->loop = loop;
        fin->edge = out->edge = edge;
        fin->sense = '+';
        out->sense = '-';
        fin->vertex = out->vertex = v;
        fin->other = out;
        out->other = fin;
        fin->forward = fin->backward = fin;
        edge->halfedge = fin;
        loop->halfedge = fin;
        fct_thread* t = FCT_make_edge_thread(reinterpret_cast<node*>(edge));
        t->fins[0].net = net;
        *fin_out = fin;
        return t;
    }

    PLANE_s* plane = nullptr;
    FACE_s* face = nullptr;
    LOOP_s* loop = nullptr;
    std::vector<HALFEDGE_s*> fins;
    std::vector<fct_thread*> threads;
};

const std::vector<std::pair<double, double>> square_loop{{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}};

TEST_F(Imprint, a_square_loop_is_cut_into_a_grid_with_a_temporary_knot_at_every_crossing)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    EXPECT_TRUE(net->temporary_knots);
    // Each side crosses the grid lines 1 and 2.
    EXPECT_EQ(temporary_knots(), 8);
    expect_knots_at_vertices();
    // Knots follow their thread's order along each chord.
    for (fct_thread* t : threads) {
        double along = -1;
        const fct_fvec& a = t->first_knot->evals[0].fvec;
        const fct_fvec& b = t->last_knot->evals[0].fvec;
        for (fct_knot* k = t->first_knot; k != nullptr; k = k->next) {
            const double s = (k->evals[0].fvec.u - a.u) * (b.u - a.u) + (k->evals[0].fvec.v - a.v) * (b.v - a.v);
            EXPECT_GT(s, along);
            along = s;
        }
    }
    // Facets beside the boundary are imprinted; those split at temporary
    // knots may be coarse.
    int imprinted = 0, coarse = 0;
    for (fct_facet* f : facets(net)) {
        imprinted += f->imprinted;
        coarse += f->may_be_coarse;
    }
    EXPECT_GT(imprinted, 0);
    EXPECT_GT(coarse, 0);
}

TEST_F(Imprint, every_facet_box_left_by_imprinting_equals_a_fresh_walk)
{
    // Knots inside the cells make chords that end inside a facet, so most
    // steps draw a spur from the previous chord's end; others cross grid
    // edges and split facets.
    grid(4);
    polygon(square_loop, {{{0.9, 0.6}, {1.3, 0.55}}, {{2.45, 1.4}}, {{1.6, 2.4}, {1.2, 2.45}}, {{0.55, 1.8}}});
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    expect_knots_at_vertices();
    EXPECT_GT(expect_held_boxes_fresh(net, "after imprinting"), 0);
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_NEAR(area_of_colour(net, FCT_green), 3.7275, 1e-9) << "the inside of the loop";
}

TEST_F(Imprint, colouring_after_imprint_greens_exactly_the_inside_of_the_loop)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    ASSERT_TRUE(FCT__colour_imprinted_net(reinterpret_cast<node*>(face)));
    expect_net_invariants(net, true);
    EXPECT_NEAR(area_of_colour(net, FCT_green), 4.0, 1e-9);
    double all = 0;
    for (fct_facet* f : facets(net))
        if (f->colour != FCT_black) all += facet_area(f);
    EXPECT_NEAR(all, 16.0, 1e-9) << "the net still covers its box";
    for (fct_facet* f : facets(net))
        if (f->colour == FCT_red) {
            bool touches_boundary = false;
            for (fct_loop* l : loops(f))
                for (fct_halfedge* h : ring(l)) touches_boundary |= h->other->knot != nullptr || h->knot != nullptr;
            EXPECT_TRUE(touches_boundary) << "red facets lie just outside the boundary";
        }
}

TEST_F(Imprint, with_crimp_clear_every_facet_but_the_exterior_is_green)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    FCT_run_data()->crimp = false;
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    for (fct_facet* f : facets(net)) EXPECT_EQ(f->colour == FCT_green, f->colour != FCT_black);
    EXPECT_NEAR(area_of_colour(net, FCT_green), 16.0, 1e-9);
}

TEST_F(Imprint, a_chord_along_a_grid_line_reuses_the_grid_edges)
{
    grid(3);
    polygon({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    const int facets_before = static_cast<int>(facets(net).size());
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    EXPECT_EQ(static_cast<int>(facets(net).size()), facets_before) << "no net edge was added";
    EXPECT_EQ(temporary_knots(), 0);
    EXPECT_FALSE(net->temporary_knots);
    expect_knots_at_vertices();
}

// On a net periodic in u, a chord along a grid line whose end knot holds
// another representative of its u still reuses the grid edge, and the
// constant-parameter test leaves both knots at the representatives of the
// edge they lie on, in place, as later queries of the strand read them.
struct imprint_period_chord_case {
    const char* name;
    double shift;  // of the end knot's u, in periods
};

class ImprintAcrossPeriod : public Imprint, public testing::WithParamInterface<imprint_period_chord_case> {};

TEST_P(ImprintAcrossPeriod, a_grid_line_chord_moves_its_knots_onto_the_grid_edges_period)
{
    const double period = 10;
    const double shift = GetParam().shift * period;
    net->u_period = period;
    grid(3);
    polygon({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    fct_fvec& end = threads[0]->last_knot->evals[0].fvec;
    end.u += shift;
    const int facets_before = static_cast<int>(facets(net).size());
    ASSERT_EQ(imprint(), 0);
    EXPECT_EQ(static_cast<int>(facets(net).size()), facets_before) << "the grid edge is the imprinted edge";
    EXPECT_EQ(temporary_knots(), 0);
    expect_knots_at_vertices();
    EXPECT_DOUBLE_EQ(threads[0]->first_knot->evals[0].fvec.u, 1);
    EXPECT_DOUBLE_EQ(end.u, 2) << "the end knot holds the grid edge's representative";
}

INSTANTIATE_TEST_SUITE_P(EndRepresentatives, ImprintAcrossPeriod,
                         testing::Values(imprint_period_chord_case{"one_period_up", 1},
                                         imprint_period_chord_case{"one_period_down", -1}),
                         [](const testing::TestParamInfo<imprint_period_chord_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Imprint, a_constant_u_chord_ending_on_a_grid_row_splits_that_row_edge)
{
    grid(4);
    // The second edge runs up the line u = 1.5 with knots on the rows.
    polygon({{0.5, 0.5}, {1.5, 0.5}, {1.5, 3.5}, {0.5, 3.5}}, {{}, {{1.5, 1}, {1.5, 2}, {1.5, 3}}});
    threads[1]->fins[0].const_parm = FCT_first_parm;
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    expect_knots_at_vertices();
    for (fct_knot* k = threads[1]->first_knot; k != nullptr; k = k->next)
        EXPECT_TRUE(k->permanent) << "the row knots end their chords: no temporary knot on that edge";
    EXPECT_EQ(temporary_knots(), 5);
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_NEAR(area_of_colour(net, FCT_green), 3.0, 1e-9);
}

// A chord of a constant-u strand between two row knots, on a net periodic
// in v, brings its start knot's own evaluation next to its end's before it
// splits the row edge at the end.
TEST_F(Imprint, a_constant_u_chord_across_a_period_brings_its_start_knot_next_to_its_end)
{
    net->v_period = 10;
    grid(4);
    polygon({{0.5, 0.5}, {1.5, 0.5}, {1.5, 3.5}, {0.5, 3.5}}, {{}, {{1.5, 1}, {1.5, 2}, {1.5, 3}}});
    threads[1]->fins[0].const_parm = FCT_first_parm;
    fct_knot* const row_knot = threads[1]->first_knot->next;
    row_knot->evals[0].fvec.v += 10;  // the same point, one period up
    ASSERT_EQ(imprint(), 0);
    expect_knots_at_vertices();
    EXPECT_DOUBLE_EQ(row_knot->evals[0].fvec.v, 1) << "moved next to the chord's end knot at v 2";
}

TEST_F(Imprint, a_loop_inside_one_cell_makes_a_hole_free_inner_facet)
{
    grid(2);
    polygon({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}});
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    EXPECT_EQ(temporary_knots(), 0);
    expect_knots_at_vertices();
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_NEAR(area_of_colour(net, FCT_green), 0.36, 1e-9);
}

// A face bounded by one ring edge whose thread runs round a hexagon inside
// one cell, from its first knot back to a last knot at the same point: the
// last chord closes the ring at the vertex the first chord made, and the
// ring cut off is the face's inside, of the hexagon's area.
TEST_F(Imprint, a_ring_edges_thread_inside_one_cell_closes_at_the_vertex_it_started_from)
{
    grid(2);
    HALFEDGE_s* fin = nullptr;
    fct_thread* t = ring_edge_thread(&fin);
    const std::pair<double, double> round[] = {{0.3, 0.2}, {0.7, 0.2}, {0.8, 0.5}, {0.7, 0.8},
                                               {0.3, 0.8}, {0.2, 0.5}, {0.3, 0.2}};
    for (auto [u, v] : round) {
        fct_knot* k = FCT_create_knot(t, nullptr);
        k->evals[0].fvec = planar(u, v);
        k->permanent = true;
    }
    threads = {t};
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    EXPECT_EQ(temporary_knots(), 0);
    expect_knots_at_vertices();
    int at_start = 0;
    std::set<const fct_vertex*> seen;
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l))
                if (h->vertex->fvec.u == 0.3 && h->vertex->fvec.v == 0.2 && seen.insert(h->vertex).second) ++at_start;
    EXPECT_EQ(at_start, 1) << "the ring closes at the vertex it started from";
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_NEAR(area_of_colour(net, FCT_green), 0.36 - 4 * 0.5 * 0.1 * 0.3, 1e-9);
}

// A loop through the grid vertex (1, 1): the chord that leaves it starts at
// a vertex which an earlier chord made into a spur's base, so the vertex
// lies twice on the boundary of the cell it enters and the chord must take
// the corner that holds it. A wrong corner splits the cell across the spur
// and the loop's inside comes out with the wrong area.
TEST_F(Imprint, a_chord_from_a_vertex_met_twice_on_its_facet_takes_the_corner_that_holds_it)
{
    struct loop_case {
        const char* name;
        std::vector<std::pair<double, double>> corners;
        double area;
        int temporary;
    };
    const loop_case cases[] = {
        // (1,1) is a spur's base when the second chord leaves it into the
        // upper corner of the cell, towards a point inside.
        {"upper corner, end inside", {{0.5, 0.5}, {1, 1}, {0.3, 0.8}}, 0.125, 0},
        // The spur from (0.5,0.5) reaches (1,1) along the lower corner; the
        // closing chord leaves through the upper one to a vertex.
        {"upper corner, end at the first vertex", {{0.5, 0.5}, {0.8, 0.3}, {1, 1}}, 0.125, 0},
        // Clockwise, the second chord leaves (1,1) into the lower corner;
        // the inside of a clockwise loop is the rest of the net.
        {"lower corner, end inside", {{0.5, 0.5}, {1, 1}, {0.8, 0.3}}, 3.875, 0},
        // The chord leaves (1,1) into the cell above; (1,1) is met once
        // there, and the closing chord crosses the row v = 1.
        {"another cell", {{0.5, 0.5}, {1, 1}, {0.5, 1.5}}, 0.25, 1},
    };
    for (const loop_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        grid(2);
        polygon(c.corners);
        ASSERT_EQ(imprint(), 0);
        expect_net_invariants(net, true);
        expect_knots_at_vertices();
        EXPECT_EQ(temporary_knots(), c.temporary);
        ASSERT_TRUE(FCT__colour_imprinted_net(reinterpret_cast<node*>(face)));
        EXPECT_NEAR(area_of_colour(net, FCT_green), c.area, 1e-9);
        double all = 0;
        for (fct_facet* f : facets(net))
            if (f->colour != FCT_black) all += facet_area(f);
        EXPECT_NEAR(all, 4.0, 1e-9) << "the net still covers its box";
    }
}

TEST_F(Imprint, a_knot_outside_the_net_returns_it_for_widening_the_box)
{
    grid(2);
    polygon({{0.5, 0.5}, {5, 0.5}, {0.5, 1.5}});
    fct_knot* knot = nullptr;
    int fin = -1;
    EXPECT_EQ(imprint(&knot, &fin), 1);
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->evals[0].fvec.u, 5);
    EXPECT_EQ(fin, 0);
}

TEST_F(Imprint, one_closed_edge_with_a_single_chord_leaves_a_gap_and_drops_the_facets)
{
    grid(2);
    HALFEDGE_s* fin = nullptr;
    fct_thread* t = ring_edge_thread(&fin);
    (void)fin;
    for (auto [u, v2] : {std::pair{0.5, 0.5}, std::pair{1.5, 1.5}}) {
        fct_knot* k = FCT_create_knot(t, nullptr);
        k->evals[0].fvec = planar(u, v2);
        k->permanent = true;
    }
    threads = {t};
    EXPECT_EQ(imprint(), 2);
    EXPECT_EQ(net->facet, nullptr);
}

// A ring edge whose vertex holds a spike: the spike at the halfedge's start
// runs from the vertex to where the edge's thread takes over, and the
// thread runs on round to the vertex. Both strands are of the one halfedge,
// which starts where it ends, so the thread's start must meet the spike's
// end as any strand meets the one before it.
TEST_F(Imprint, a_ring_edges_thread_must_start_where_the_spike_at_its_start_ends)
{
    struct row {
        const char* name;
        std::pair<double, double> thread_start;
        int result;
    };
    const row rows[] = {
        {"the thread takes over at the spike's end", {1.5, 0.5}, 0},
        {"the thread starts away from the spike's end", {1.5, 0.7}, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        net->facet = nullptr;
        grid(4);
        HALFEDGE_s* fin = nullptr;
        fct_thread* t = ring_edge_thread(&fin);
        const std::pair<double, double> round[] = {r.thread_start, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}, {0.5, 0.5}};
        for (auto [u, v2] : round) {
            fct_knot* k = FCT_create_knot(t, nullptr);
            k->evals[0].fvec = planar(u, v2);
            k->permanent = true;
        }
        auto* spike = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
        spike->type = FCT_thread_spike;
        spike->fin_count = 1;
        spike->max_ctol = NULL_DOUBLE;
        spike->fins[0].net = net;
        spike->fins[0].halfedge = reinterpret_cast<node*>(fin);
        spike->fins[0].const_parm = FCT_neither_parm;
        spike->fins[0].same_sense = true;
        spike->fins[0].p_box[0] = spike->fins[0].p_box[1] = null_interval;
        spike->fins[0].min_u_scale = spike->fins[0].min_v_scale = NULL_DOUBLE;
        for (auto [u, v2] : {std::pair{0.5, 0.5}, std::pair{1.5, 0.5}}) {
            fct_knot* k = FCT_create_knot(spike, nullptr);
            k->evals[0].fvec = planar(u, v2);
            k->permanent = true;
        }
        t->backward_spike = spike;
        threads = {spike, t};
        EXPECT_EQ(imprint(), r.result);
    }
}

TEST_F(Imprint, a_simple_plane_net_is_left_alone)
{
    grid(1);
    polygon(square_loop);
    net->su_type = FCT_net_su_simple;
    EXPECT_EQ(imprint(), 0);
    EXPECT_EQ(threads[0]->first_knot->evals[0].where, FCT_outside_facet) << "threads untouched";
    net->facet = nullptr;
    EXPECT_EQ(imprint(), 2);
}

TEST_F(Imprint, imprinting_refuses_while_kernel_threads_run)
{
    grid(1);
    polygon(square_loop);
    PTH_thread_system_running = true;
    ERR_record caught;
    const bool unwound = ERR_protect(
        [&] {
            imprint();
            return false;
        },
        [&](const ERR_record& r) {
            caught = r;
            return true;
        });
    PTH_thread_system_running = false;
    EXPECT_TRUE(unwound);
    EXPECT_STREQ(caught.routine, "FCT__imprint_threads");
    EXPECT_EQ(caught.error_class, ERR_severe);
}

TEST_F(Imprint, a_loop_with_a_gap_between_strands_fails)
{
    grid(4);
    polygon(square_loop);
    // The second edge starts away from where the first one ends.
    threads[1]->first_knot->evals[0].fvec = planar(2.5, 0.9);
    EXPECT_EQ(imprint(), 3);
}

// ---------------------------------------------------------------------------
// After imprinting
// ---------------------------------------------------------------------------

TEST_F(Imprint, straightening_puts_vertices_at_temporary_knots_onto_the_chords)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    // Push the vertices at temporary knots off their chords.
    for (fct_thread* t : threads)
        for (fct_knot* k = t->first_knot; k != nullptr; k = k->next)
            if (!k->permanent) static_cast<fct_halfedge*>(k->evals[0].what)->vertex->fvec.pvec.z = 0.25;
    ASSERT_TRUE(FCT__straighten_face_strands(reinterpret_cast<node*>(face)));
    for (fct_thread* t : threads)
        for (fct_knot* k = t->first_knot; k != nullptr; k = k->next)
            EXPECT_NEAR(static_cast<fct_halfedge*>(k->evals[0].what)->vertex->fvec.pvec.z, 0.0, 1e-12);
}

TEST_F(Imprint, crimping_a_tolerant_edge_snaps_its_ends_to_the_model_vertices)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    // Give the first edge a tolerance and its vertices points a little off
    // the knots.
    EDGE_s* edge = fins[0]->edge;
    edge->tolerance = 1e-3;
    auto* p0 = make<POINT_s>(POINT_nt);
    auto* p1 = make<POINT_s>(POINT_nt);
    p0->pvec = {0.5, 0.5, 1e-4};
    p1->pvec = {2.5, 0.5, 2e-4};
    fins[0]->other->vertex->point = p0;
    fins[0]->vertex->point = p1;
    ASSERT_TRUE(FCT__crimp_halfedge(reinterpret_cast<node*>(fins[0]), true));
    fct_thread* t = threads[0];
    EXPECT_EQ(t->first_knot->evals[0].fvec.pvec, p0->pvec);
    EXPECT_EQ(t->last_knot->evals[0].fvec.pvec, p1->pvec);
    EXPECT_EQ(static_cast<fct_halfedge*>(t->last_knot->evals[0].what)->vertex->fvec.pvec, p1->pvec)
        << "the net vertex at the knot moves with it";
    // The temporary knots' vertices lie on the new chord.
    for (fct_knot* k = t->first_knot->next; k != t->last_knot; k = k->next) {
        const vector v = static_cast<fct_halfedge*>(k->evals[0].what)->vertex->fvec.pvec;
        const double s = (v.x - 0.5) / 2.0;
        EXPECT_NEAR(v.z, 1e-4 + s * 1e-4, 1e-12);
    }
}

// A tolerant edge's own thread is crimped whatever its type: a thread the
// spike stage turned null still takes the model vertices' points at ends
// that no spike covers, and its inner knots follow its first fin.
TEST_F(Imprint, crimping_a_tolerant_edge_moves_its_threads_ends_whatever_the_threads_type)
{
    struct crimp_type_case {
        const char* name;
        int type;
    };
    const crimp_type_case cases[] = {
        {"edge thread", FCT_thread_edge},
        {"thread turned null", FCT_thread_null},
    };
    for (const crimp_type_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* edge = make<EDGE_s>(EDGE_nt);
        auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* out = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* loop_a = make<LOOP_s>(LOOP_nt);
        auto* loop_b = make<LOOP_s>(LOOP_nt);
        auto* v0 = make<VERTEX_s>(VERTEX_nt);
        auto* v1 = make<VERTEX_s>(VERTEX_nt);
        auto* p0 = make<POINT_s>(POINT_nt);
        auto* p1 = make<POINT_s>(POINT_nt);
        p0->pvec = {0, 0, 1e-4};
        p1->pvec = {2, 0, 2e-4};
        v0->point = p0;
        v1->point = p1;
        fin->loop = loop_a;
        out->loop = loop_b;
        fin->edge = out->edge = edge;
        fin->sense = '+';
        out->sense = '-';
        fin->vertex = v1;
        out->vertex = v0;
        fin->other = out;
        out->other = fin;
        fin->forward = fin->backward = fin;
        out->forward = out->backward = out;
        edge->halfedge = fin;
        edge->tolerance = 1e-3;
        fct_thread* t = FCT_make_edge_thread(reinterpret_cast<node*>(edge));
        ASSERT_EQ(t->fin_count, 2);
        t->fins[0].net = t->fins[1].net = net;
        for (double x : {0.0, 1.0, 2.0}) {
            fct_knot* k = FCT_create_knot(t, t->last_knot);
            k->evals[0].fvec = planar(x, 0);
            k->evals[1].fvec = planar(x, 0);
            k->evals[1].fvec.pvec.z = 5e-5;
            k->permanent = true;
        }
        t->type = c.type;
        ASSERT_TRUE(FCT__crimp_halfedge(reinterpret_cast<node*>(fin), true));
        for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(t->first_knot->evals[f].fvec.pvec, p0->pvec) << "fin " << f;
            EXPECT_EQ(t->last_knot->evals[f].fvec.pvec, p1->pvec) << "fin " << f;
        }
        EXPECT_EQ(t->first_knot->next->evals[1].fvec.pvec, (vector{1, 0, 0})) << "the inner knot follows fin 0";
        FCT_free_thread(t);
    }
}

TEST_F(Imprint, crimping_an_exact_edge_changes_nothing)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    auto* p0 = make<POINT_s>(POINT_nt);
    p0->pvec = {9, 9, 9};
    fins[0]->other->vertex->point = p0;
    FCT__crimp_face(reinterpret_cast<node*>(face));
    EXPECT_EQ(threads[0]->first_knot->evals[0].fvec.pvec, (vector{0.5, 0.5, 0}));
}

TEST_F(Imprint, vertex_matching_answers_true_for_a_thread_it_does_not_match)
{
    grid(1);
    polygon(square_loop);
    EXPECT_TRUE(FCT__vertex_match_thread(threads[0])) << "a one-fin thread";
    EXPECT_EQ(threads[0]->vx_start_mark, nullptr);
}

// Two faces on the plane sharing the edge from (0.1, 0.5) to (1.9, 0.5):
// face A above it on a net of unit cells, face B below it on a net of
// half-unit cells. Every edge has a thread with knots at its ends.
class SharedEdge : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        plane = xy_plane();
        const std::pair<double, double> corner[6] = {{0.1, 0.5}, {1.9, 0.5}, {1.9, 0.9},
                                                     {0.1, 0.9}, {0.1, 0.1}, {1.9, 0.1}};
        for (int i = 0; i < 6; ++i) {
            vx[i] = make<VERTEX_s>(VERTEX_nt);
            at[i] = corner[i];
        }
        nets[0] = net;
        nets[1] = FCT_new_net();
        for (int f = 0; f < 2; ++f) {
            nets[f]->surface = reinterpret_cast<node*>(plane);
            nets[f]->su_type = FCT_net_su_cells;
            faces[f] = make<FACE_s>(FACE_nt);
            faces[f]->surface = reinterpret_cast<node*>(plane);
            DS_attach_ephemeral(faces[f], nets[f], FCT_net_eph);
        }
        make_grid(nets[0], 2, 1, 1.0, 1.0);
        make_grid(nets[1], 4, 2, 0.5, 0.5, b_shift);
        face_loop(0, {0, 1, 2, 3});
        face_loop(1, {1, 0, 4, 5});
        for (EDGE_s* e : edges) {
            fct_thread* t = FCT_make_edge_thread(reinterpret_cast<node*>(e));
            for (int k = 0; k < t->fin_count; ++k) {
                auto* h = reinterpret_cast<HALFEDGE_s*>(t->fins[k].halfedge);
                t->fins[k].net = h->loop->face == faces[0] ? nets[0] : nets[1];
            }
            HALFEDGE_s* first = e->halfedge;
            for (int end : {tail[first], head[first]}) {
                fct_knot* k = FCT_create_knot(t, nullptr);
                for (int f = 0; f < t->fin_count; ++f) k->evals[f].fvec = planar(at[end].first, at[end].second);
                k->permanent = true;
            }
            if (t->fin_count == 2) shared = t;
        }
    }

    void face_loop(int f, const std::vector<int>& corners)
    {
        auto* loop = make<LOOP_s>(LOOP_nt);
        loop->face = faces[f];
        faces[f]->loop = loop;
        const int n = static_cast<int>(corners.size());
        std::vector<HALFEDGE_s*> hs(n);
        for (int i = 0; i < n; ++i) {
            const int a = corners[i], b = corners[(i + 1) % n];
            HALFEDGE_s* h = nullptr;
            for (EDGE_s* e : edges)
                if (HALFEDGE_s* o = e->halfedge->other; tail[o] == a && head[o] == b) h = o;
            if (h == nullptr) {
                auto* e = make<EDGE_s>(EDGE_nt);
                h = make<HALFEDGE_s>(HALFEDGE_nt);
                auto* o = make<HALFEDGE_s>(HALFEDGE_nt);
                h->edge = o->edge = e;
                h->sense = '+';
                o->sense = '-';
                h->vertex = vx[b];
                o->vertex = vx[a];
                h->other = o;
                o->other = h;
                e->halfedge = h;
                head[h] = b, tail[h] = a, head[o] = a, tail[o] = b;
                edges.push_back(e);
            }
            h->loop = loop;
            hs[i] = h;
        }
        for (int i = 0; i < n; ++i) {
            hs[i]->forward = hs[(i + 1) % n];
            hs[i]->backward = hs[(i + n - 1) % n];
        }
        loop->halfedge = hs[0];
    }

    // Imprints the threads of both faces into their nets and colours them.
    void imprint_both_faces()
    {
        for (FACE_s* f : faces) {
            fct_knot* knot = nullptr;
            int fin = -1;
            ASSERT_EQ(FCT__imprint_threads(&knot, &fin, reinterpret_cast<node*>(f)), 0);
            ASSERT_TRUE(FCT__colour_imprinted_net(reinterpret_cast<node*>(f)));
        }
    }

    // The x of the imprinted vertices of a net along the shared edge.
    std::vector<double> along_shared_edge(fct_net* n)
    {
        std::set<double> xs;
        for (fct_facet* f : facets(n))
            for (fct_loop* l : loops(f))
                for (fct_halfedge* h : ring(l))
                    if (h->knot != nullptr && h->knot->thread == shared)
                        xs.insert(std::round(h->vertex->fvec.pvec.x * 1e9) / 1e9);
        return {xs.begin(), xs.end()};
    }

    double b_shift = 0;  // of face B's net along x
    PLANE_s* plane = nullptr;
    VERTEX_s* vx[6] = {};
    std::pair<double, double> at[6];
    fct_net* nets[2] = {};
    FACE_s* faces[2] = {};
    std::vector<EDGE_s*> edges;
    std::map<HALFEDGE_s*, int> head, tail;
    fct_thread* shared = nullptr;
};

TEST_F(SharedEdge, vertex_matching_gives_both_nets_the_same_vertices_along_the_thread)
{
    ASSERT_NE(shared, nullptr);
    ASSERT_NO_FATAL_FAILURE(imprint_both_faces());
    EXPECT_EQ(along_shared_edge(nets[0]), (std::vector<double>{0.1, 1.0, 1.9}));
    EXPECT_EQ(along_shared_edge(nets[1]), (std::vector<double>{0.1, 0.5, 1.0, 1.5, 1.9}));
    ASSERT_TRUE(FCT__vertex_match_thread(shared));
    EXPECT_NE(shared->vx_start_mark, nullptr);
    EXPECT_NE(shared->vx_end_mark, nullptr);
    for (fct_net* n : nets) {
        expect_net_invariants(n, true);
        EXPECT_EQ(along_shared_edge(n), (std::vector<double>{0.1, 0.5, 1.0, 1.5, 1.9}));
    }
    // The knots met by both walks are located in both nets.
    for (fct_knot* k = shared->first_knot; k != nullptr; k = k->next)
        if (k->evals[0].where == FCT_at_vertex && k->evals[1].where == FCT_at_vertex) {
            const vector a = static_cast<fct_halfedge*>(k->evals[0].what)->vertex->fvec.pvec;
            const vector b = static_cast<fct_halfedge*>(k->evals[1].what)->vertex->fvec.pvec;
            EXPECT_NEAR(a.x, b.x, 1e-12);
        }
}

// Face B's grid moved along the edge, so that its line at x = 1 crosses the
// edge beside face A's: a hair apart the two nets' vertices there become
// one (each net would otherwise hold a needle between them); farther apart
// each net gets the other's.
struct grids_apart {
    const char* name;
    double shift;
    std::vector<double> along;  // the x of both nets' vertices on the edge
};

void PrintTo(const grids_apart& g, std::ostream* os) { *os << g.name; }

class SharedEdgeGridsApart : public SharedEdge, public testing::WithParamInterface<grids_apart> {
protected:
    void SetUp() override
    {
        b_shift = GetParam().shift;
        SharedEdge::SetUp();
        control.surface_tolerances_set = true;
        control.surface_distance_tolerance = 1e-4;
        FCT_run_data()->control = &control;
    }
    void TearDown() override
    {
        FCT_run_data()->control = nullptr;
        SharedEdge::TearDown();
    }

    FCT_control control;
};

TEST_P(SharedEdgeGridsApart, vertices_of_the_two_nets_a_hair_apart_are_matched_as_one)
{
    ASSERT_NE(shared, nullptr);
    ASSERT_NO_FATAL_FAILURE(imprint_both_faces());
    ASSERT_TRUE(FCT__vertex_match_thread(shared));
    for (fct_net* n : nets) {
        expect_net_invariants(n, true);
        const std::vector<double> along = along_shared_edge(n);
        ASSERT_EQ(along.size(), GetParam().along.size());
        for (std::size_t i = 0; i < along.size(); ++i) EXPECT_NEAR(along[i], GetParam().along[i], 2e-9);
    }
}

// The merging distance is 5e-6 here: a twentieth of the tolerance.
INSTANTIATE_TEST_SUITE_P(
    Shifts, SharedEdgeGridsApart,
    testing::Values(
        grids_apart{"within_resolution", 4e-9, {0.1, 0.5 + 4e-9, 1.0 + 2e-9, 1.5 + 4e-9, 1.9}},
        grids_apart{"a_hair_above_resolution", 4e-8, {0.1, 0.5 + 4e-8, 1.0 + 2e-8, 1.5 + 4e-8, 1.9}},
        grids_apart{"well_within_the_merging_distance", 3e-6, {0.1, 0.5 + 3e-6, 1.0 + 1.5e-6, 1.5 + 3e-6, 1.9}},
        grids_apart{"beyond_the_merging_distance", 1e-5, {0.1, 0.5 + 1e-5, 1.0, 1.0 + 1e-5, 1.5 + 1e-5, 1.9}}),
    [](const testing::TestParamInfo<grids_apart>& info) { return std::string(info.param.name); });

TEST_F(SharedEdge, matching_fails_when_the_first_knot_names_no_net_halfedge_to_start_from)
{
    ASSERT_NE(shared, nullptr);
    ASSERT_NO_FATAL_FAILURE(imprint_both_faces());
    fct_knot* const a = shared->first_knot;
    ASSERT_EQ(a->evals[1].where, FCT_at_vertex);
    fct_facet* const holder = static_cast<fct_halfedge*>(a->evals[1].what)->loop->facet;
    struct start_case {
        const char* name;
        int fin;
        fct_where where;
        void* what;
    };
    const start_case cases[] = {
        {"secondary start inside a facet", 1, FCT_inside_facet, holder},
        {"primary start inside a facet", 0, FCT_inside_facet, holder},
        {"secondary start outside the net", 1, FCT_outside_facet, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fct_knot_eval kept = a->evals[c.fin];
        a->evals[c.fin].where = c.where;
        a->evals[c.fin].what = c.what;
        report_capture reports;
        EXPECT_FALSE(FCT__vertex_match_thread(shared));
        int failed = 0;
        for (const captured_report& r : reports.all())
            if (r.format == "Vertex matching has failed" && r.error_class == ERR_warning) ++failed;
        EXPECT_EQ(failed, 1);
        a->evals[c.fin] = kept;
    }
    for (fct_net* n : nets) expect_net_invariants(n, true);
}

TEST_F(SharedEdge, a_thread_without_a_net_on_both_fins_is_not_matched)
{
    ASSERT_NE(shared, nullptr);
    shared->fins[1].net = nullptr;
    EXPECT_TRUE(FCT__vertex_match_thread(shared));
    EXPECT_EQ(shared->vx_start_mark, nullptr);
}

TEST_F(Imprint, smoothing_leaves_a_plane_face_and_a_net_without_temporary_knots_alone)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    std::vector<vector> before;
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l)) before.push_back(h->vertex->fvec.pvec);
    FCT__smooth_folds(reinterpret_cast<node*>(face));  // a PLANE face
    std::vector<vector> after;
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l)) after.push_back(h->vertex->fvec.pvec);
    EXPECT_EQ(before, after);
}

TEST_F(Imprint, smoothing_a_fold_moves_the_inner_vertex_and_never_the_imprinted_boundary)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    face->surface = reinterpret_cast<node*>(make<CYLINDER_s>(CYLINDER_nt));
    // Fold the net at the grid vertex (1, 1), next to the boundary.
    fct_vertex* fold = nullptr;
    std::map<fct_vertex*, vector> boundary;
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l)) {
                if (h->vertex->fvec.u == 1 && h->vertex->fvec.v == 1) fold = h->vertex;
                if (h->vertex->imprinted) boundary[h->vertex] = h->vertex->fvec.pvec;
            }
    ASSERT_NE(fold, nullptr);
    fold->fvec.pvec.z = 3;
    for (fct_facet* f : facets(net)) FCT_clear_facet_caches(f);
    FCT__smooth_folds(reinterpret_cast<node*>(face));
    expect_net_invariants(net, true);
    EXPECT_LT(fold->fvec.pvec.z, 1.0) << "the folded vertex moves towards its neighbours";
    EXPECT_EQ(fold->fvec.u, 1) << "its parameters stay";
    for (const auto& [v, p] : boundary) EXPECT_EQ(v->fvec.pvec, p) << "a boundary vertex moved";
}

TEST_F(Imprint, refining_coarse_edges_needs_nothing_on_a_plane_and_reaches_refinement_elsewhere)
{
    grid(4);
    polygon(square_loop);
    ASSERT_EQ(imprint(), 0);
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_TRUE(FCT__refine_coarse_edges(reinterpret_cast<node*>(face)));
    // A green coarse facet of a curved face whose boundary crosses itself:
    // its side from (2,0) to (0,1) carries a knot and crosses the side from
    // (1,1) to (0,0).
    auto* cylinder = make<CYLINDER_s>(CYLINDER_nt);
    face->surface = reinterpret_cast<node*>(cylinder);
    for (fct_facet* f : facets(net)) f->colour = FCT_red;
    const fct_fvec corners[4] = {planar(2, 0), planar(0, 1), planar(1, 1), planar(0, 0)};
    fct_facet* bow = FCT_make_polygon_facet(net, 4, nullptr, corners);
    bow->colour = FCT_green;
    bow->may_be_coarse = true;
    bow->loop->halfedge->forward->knot = threads[0]->first_knot;
    const std::string reached = failure_reached([&] { FCT__refine_coarse_edges(reinterpret_cast<node*>(face)); });
    ASSERT_FALSE(reached == "FCT__refine_halfedge") << "refinement of halfedges failed: FCT__refine_halfedge raised a failure";
}


// ---------------------------------------------------------------------------
// The edge-deletion imprint with local triangulation (`REN_set_local_imprint`)
// ---------------------------------------------------------------------------

// A triangle whose first side, (0.5, 0.5) to (3.5, 0.5), crosses the grid
// lines u = 1, 2 and 3.
const std::vector<std::pair<double, double>> long_first_side{{0.5, 0.5}, {3.5, 0.5}, {0.5, 1.5}};

int temporary_knots_of(fct_thread* t)
{
    int n = 0;
    for (fct_knot* k = t->first_knot; k != nullptr; k = k->next) n += !k->permanent;
    return n;
}

TEST_F(Imprint, a_chord_crossing_three_net_edges_splits_them_with_three_temporary_knots)
{
    grid(4);
    polygon(long_first_side);
    ASSERT_EQ(imprint(), 0);
    EXPECT_EQ(temporary_knots_of(threads[0]), 3);
}

TEST_F(Imprint, with_local_imprint_a_chord_removes_the_net_edges_it_crosses_and_leaves_no_temporary_knot)
{
    REN_set_local_imprint(true);
    grid(4);
    polygon(long_first_side);
    ASSERT_EQ(imprint(), 0);
    expect_net_invariants(net, true);
    EXPECT_EQ(temporary_knots(), 0);
    EXPECT_FALSE(net->temporary_knots);
    expect_knots_at_vertices();
    // Knots are joined by single net edges carrying them.
    for (fct_thread* t : threads) {
        auto* at_end = static_cast<fct_halfedge*>(t->last_knot->evals[0].what);
        EXPECT_EQ(at_end->knot, t->last_knot);
        EXPECT_EQ(at_end->other->knot, t->first_knot);
    }
    // The facets round the knots were triangulated: every facet with a knot
    // vertex inside the loop is a triangle.
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_NEAR(area_of_colour(net, FCT_green), 1.5, 1e-9);
    for (fct_facet* f : facets(net)) {
        if (f->colour != FCT_green) continue;
        EXPECT_EQ(ring(f->loop).size(), 3u) << ring_text(f->loop);
        EXPECT_GT(facet_area(f), 0);
    }
}

TEST_F(Imprint, with_local_imprint_a_net_too_small_for_a_chord_gives_result_1_and_a_wider_net_takes_it)
{
    REN_set_local_imprint(true);
    grid(2);
    polygon({{0.5, 0.5}, {2.5, 0.5}, {0.5, 1.5}});
    EXPECT_EQ(imprint(), 1);
    EXPECT_TRUE(FCT_run_data()->net_too_small) << "the signal is the calling thread's";

    // As the face road retries: a net over a widened box takes the loop.
    FCT_free_net(reinterpret_cast<node*>(face), nullptr);
    net = FCT_new_net();
    net->surface = reinterpret_cast<node*>(plane);
    net->su_type = FCT_net_su_cells;
    DS_attach_ephemeral(face, net, FCT_net_eph);
    for (fct_thread* t : threads) t->fins[0].net = net;
    make_grid(net, 2, 2, 1.5, 1.5);
    ASSERT_EQ(imprint(), 0);
    EXPECT_FALSE(FCT_run_data()->net_too_small);
    expect_net_invariants(net, true);
    expect_knots_at_vertices();
    FCT__colour_imprinted_net(reinterpret_cast<node*>(face));
    EXPECT_NEAR(area_of_colour(net, FCT_green), 1.0, 1e-9);
}

TEST_F(Imprint, with_local_imprint_a_start_in_a_rubber_facet_fails_the_chord_with_result_3)
{
    REN_set_local_imprint(true);
    grid(3);
    for (fct_facet* f : facets(net)) {
        const interval* box = FCT_pspace_facet_box(f);
        if (box[0].low == 1 && box[1].low == 1) f->colour = FCT_black;
    }
    polygon({{1.5, 1.5}, {2.5, 1.5}, {1.5, 2.5}});
    fct_knot* knot = nullptr;
    EXPECT_EQ(imprint(&knot), 3);
    EXPECT_FALSE(FCT_run_data()->net_too_small);
}

TEST_F(Imprint, with_local_imprint_imprinting_still_refuses_while_kernel_threads_run)
{
    REN_set_local_imprint(true);
    grid(1);
    polygon(square_loop);
    PTH_thread_system_running = true;
    const bool unwound = ERR_protect(
        [&] {
            imprint();
            return false;
        },
        [&](const ERR_record&) { return true; });
    PTH_thread_system_running = false;
    EXPECT_TRUE(unwound);
}

}  // namespace
