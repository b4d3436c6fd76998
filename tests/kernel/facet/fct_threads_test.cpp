// Threads along model edges: knots placed by marching edge curves, knots
// found, divided and evaluated on faces' surfaces, which halfedges need a
// thread, threads along grid lines, association with nets, refinement until
// no two chords of a face cross in its parameter space, and spikes where
// two edges leave a vertex together.

#include "tests/kernel/facet/model_nodes.h"
#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/facet/paraboloid_sheet.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace net_test;

constexpr double pi = std::numbers::pi;

node* N(void* p) { return static_cast<node*>(p); }

// Model faces built node by node: vertices at points, edges with two
// halfedges (the '+' one along the edge), loops closed into rings.
class Threads : public ControlledNet {
protected:
    static VERTEX_s* vertex(vector at) { return model_nodes::vertex(at); }
    static EDGE_s* edge(node* curve, VERTEX_s* from, VERTEX_s* to) { return model_nodes::edge(curve, from, to); }
    static FACE_s* face(node* surface) { return model_nodes::face(surface); }
    static LOOP_s* loop(FACE_s* f, const std::vector<HALFEDGE_s*>& ring) { return model_nodes::loop(f, ring); }

    static HALFEDGE_s* plus(EDGE_s* e) { return e->halfedge; }
    static HALFEDGE_s* minus(EDGE_s* e) { return e->halfedge->other; }

    static fct_thread* thread(EDGE_s* e) { return static_cast<fct_thread*>(DS_find_ephemeral(e, FCT_thread_eph)); }

    static std::vector<fct_knot*> knots(const fct_thread* t)
    {
        std::vector<fct_knot*> out;
        for (fct_knot* k = t->first_knot; k != nullptr && out.size() < 100000; k = k->next) out.push_back(k);
        return out;
    }

    // A net of the face's surface over the window, attached to the face.
    fct_net* attach_net(FACE_s* f, interval u, interval v, double u_period)
    {
        fct_net* n = FCT_new_net();
        n->surface = f->surface;
        n->uu = u;
        n->vv = v;
        n->u_period = u_period;
        n->su_type = FCT_net_su_tree;
        DS_attach_ephemeral(f, n, FCT_net_eph);
        return n;
    }

    // Runs fn; the routine of a not-available failure, "" when none.
    template <class Fn>
    static std::string failed_in(Fn&& fn)
    {
        return failure_reached(std::forward<Fn>(fn));
    }
};

// ---------------------------------------------------------------------------
// Knots along edge curves
// ---------------------------------------------------------------------------

// A ring edge on a circle of radius 5 mm shared by a cylinder face and a
// plane face, as the side and bottom of a cylinder.
class RingEdge : public Threads {
protected:
    void SetUp() override
    {
        Threads::SetUp();
        circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, radius, 0, {1, 0, 0});
        cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, radius, '+', 0, {1, 0, 0});
        plane = GDS_create_plane({0, 0, 0}, {0, 0, -1}, 0, {1, 0, 0});
        ring = edge(N(circle), nullptr, nullptr);
        side = face(N(cylinder));
        bottom = face(N(plane));
        loop(side, {plus(ring)});
        loop(bottom, {minus(ring)});
    }

    // The largest distance of a chord's middle from the circle.
    double largest_sagitta(const fct_thread* t) const
    {
        double largest = 0;
        for (fct_knot* k : knots(t)) {
            if (k->next == nullptr) break;
            const vector a = k->evals[0].fvec.pvec, b = k->next->evals[0].fvec.pvec;
            const vector m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
            largest = std::max(largest, radius - std::sqrt(m.x * m.x + m.y * m.y));
        }
        return largest;
    }

    static constexpr double radius = 0.005;
    CIRCLE_s* circle = nullptr;
    CYLINDER_s* cylinder = nullptr;
    PLANE_s* plane = nullptr;
    EDGE_s* ring = nullptr;
    FACE_s* side = nullptr;
    FACE_s* bottom = nullptr;
};

TEST_F(RingEdge, a_marched_ring_keeps_every_chord_within_the_chord_tolerance_and_closes_on_its_first_knot)
{
    struct chord_case {
        const char* name;
        double chord_tolerance;
    };
    const chord_case cases[] = {{"0.01 mm", 1e-5}, {"0.001 mm", 1e-6}, {"0.1 mm", 1e-4}};
    int previous_count = 0;
    for (const auto& c : cases) {
        control.edge_tolerances_set = true;
        control.edge_chord_tolerance = c.chord_tolerance;
        control.edge_max_angle = 0.4;
        control.edge_max_chord = 0;
        FCT_free_thread(thread(ring));
        ASSERT_EQ(FCT__march_strand_add_knots(nullptr, nullptr, N(plus(ring))), 0) << c.name;
        const fct_thread* t = thread(ring);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->fin_count, 2) << c.name;
        EXPECT_LE(largest_sagitta(t), c.chord_tolerance * (1 + 1e-6)) << c.name;
        EXPECT_LE(t->max_ctol, c.chord_tolerance * (1 + 1e-6)) << c.name;
        const auto all = knots(t);
        ASSERT_GE(all.size(), 4u) << c.name;
        EXPECT_EQ(static_cast<int>(all.size()), t->n_knots) << c.name;
        EXPECT_LE(length(all.front()->evals[0].fvec.pvec - all.back()->evals[0].fvec.pvec), RES_linear())
            << c.name << ": a ring's last knot is its first point";
        for (fct_knot* k : all) {
            const vector p = k->evals[0].fvec.pvec;
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), radius, RES_linear()) << c.name << ": knot on the circle";
            EXPECT_NEAR(p.z, 0, RES_linear()) << c.name;
            EXPECT_TRUE(k->permanent) << c.name;
        }
        if (previous_count != 0 && c.chord_tolerance < 1e-5) {
            EXPECT_GT(static_cast<int>(all.size()), previous_count) << c.name << ": a tighter tolerance, more knots";
        }
        previous_count = static_cast<int>(all.size());
    }
}

TEST_F(RingEdge, every_knot_visited_on_each_face_lies_on_its_surface_and_the_curve)
{
    control.edge_tolerances_set = true;
    control.edge_chord_tolerance = 1e-5;
    control.edge_max_angle = 0.4;
    ASSERT_EQ(FCT__march_strand_add_knots(nullptr, nullptr, N(plus(ring))), 0);
    fct_thread* t = thread(ring);
    for (HALFEDGE_s* h : {plus(ring), minus(ring)}) {
        const int fin = t->fins[0].halfedge == N(h) ? 0 : 1;
        ASSERT_EQ(FCT__visit_strand_on_surface(t->first_knot, t->last_knot, N(h), t), 0);
        for (fct_knot* k : knots(t)) {
            const fct_fvec& f = k->evals[fin].fvec;
            ASSERT_NE(f.u, NULL_DOUBLE) << "every knot is evaluated";
            svec at{};
            ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, f.u, f.v, h->loop->face->surface, false, false), 0);
            EXPECT_LE(length(at.pvec - f.pvec), RES_linear()) << "on the face's surface";
            EXPECT_NEAR(std::sqrt(f.pvec.x * f.pvec.x + f.pvec.y * f.pvec.y), radius, RES_linear()) << "on the curve";
        }
    }
}

TEST_F(RingEdge, a_march_the_marcher_refuses_gives_4_and_leaves_the_thread_for_the_caller_to_free)
{
    control.edge_tolerances_set = true;
    control.edge_chord_tolerance = 1e-5;
    control.edge_max_angle = 1e-9;  // below the marcher's smallest angle
    EXPECT_EQ(FCT__march_strand_add_knots(nullptr, nullptr, N(plus(ring))), 4);
    FCT_free_thread(thread(ring));
    EXPECT_EQ(thread(ring), nullptr);
}

// A straight edge and a quarter circle on the plane z = 0, with vertices.
class OpenEdges : public Threads {
protected:
    void SetUp() override
    {
        Threads::SetUp();
        plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, 0, {1, 0, 0});
        origin = vertex({0, 0, 0});
        along_x = vertex({0.01, 0, 0});
        up_y = vertex({0, 0.01, 0});
        line = edge(N(GDS_create_line({0, 0, 0}, {1, 0, 0}, 0)), origin, along_x);
        arc = edge(N(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.01, 0, {1, 0, 0})), along_x, up_y);
        back = edge(N(GDS_create_line({0, 0.01, 0}, {0, -1, 0}, 0)), up_y, origin);
        sector = face(N(plane));
        loop(sector, {plus(line), plus(arc), plus(back)});
    }

    // Replaces the line's thread by one of two knots at its ends, the end
    // knot with the given chord tolerance.
    fct_thread* two_knot_line(double end_ctol)
    {
        FCT_free_thread(thread(line));
        fct_thread* t = FCT_make_edge_thread(N(line));
        FCT_set_knot(FCT_create_knot(t, nullptr), {0, 0, 0}, 0.0, NULL_DOUBLE)->permanent = true;
        FCT_set_knot(FCT_create_knot(t, nullptr), {0.01, 0, 0}, 0.01, end_ctol)->permanent = true;
        return t;
    }

    PLANE_s* plane = nullptr;
    VERTEX_s *origin = nullptr, *along_x = nullptr, *up_y = nullptr;
    EDGE_s *line = nullptr, *arc = nullptr, *back = nullptr;
    FACE_s* sector = nullptr;
};

TEST_F(OpenEdges, a_straight_edge_gets_two_knots_at_its_vertices)
{
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(line))));
    const fct_thread* t = thread(line);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->n_knots, 2);
    EXPECT_EQ(t->first_knot->evals[0].fvec.pvec, (vector{0, 0, 0})) << "from the edge's start";
    EXPECT_EQ(t->last_knot->evals[0].fvec.pvec, (vector{0.01, 0, 0}));
    EXPECT_TRUE(t->first_knot->permanent && t->last_knot->permanent);
    EXPECT_TRUE(FCT__make_halfedge_thread(N(plus(line)))) << "an edge with a thread keeps it";
    EXPECT_EQ(thread(line), t);
}

TEST_F(OpenEdges, marching_between_knots_with_no_sagitta_steps_a_third_of_the_chord)
{
    // A chord tolerance of 0 (a straight grid direction) or unset (a knot
    // made at a surface point) must still give the march a usable step.
    const double unset = NULL_DOUBLE;
    for (double end_ctol : {0.0, unset}) {
        fct_thread* t = two_knot_line(end_ctol);
        ASSERT_EQ(FCT__march_strand_add_knots(t->first_knot, t->last_knot, N(plus(line))), 0)
            << "end ctol " << end_ctol;
        const auto all = knots(t);
        ASSERT_GE(all.size(), 4u) << "steps of a third of the chord put at least two knots inside";
        ASSERT_LE(all.size(), 5u);
        for (std::size_t i = 1; i < all.size(); ++i) {
            const double step = length(all[i]->evals[0].fvec.pvec - all[i - 1]->evals[0].fvec.pvec);
            EXPECT_LE(step, 0.01 / 3 + RES_linear()) << "step " << i;
        }
        EXPECT_TRUE(all[1]->permanent) << "marched knots are permanent";
    }
}

TEST_F(OpenEdges, a_whole_arc_starts_and_ends_at_its_vertices)
{
    control.edge_tolerances_set = true;
    control.edge_chord_tolerance = 1e-5;
    control.edge_max_angle = 0.4;
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(arc))));
    const fct_thread* t = thread(arc);
    EXPECT_LE(length(t->first_knot->evals[0].fvec.pvec - vector{0.01, 0, 0}), RES_linear());
    EXPECT_LE(length(t->last_knot->evals[0].fvec.pvec - vector{0, 0.01, 0}), RES_linear());
    EXPECT_GT(t->n_knots, 3);
}

// A straight edge along x on a flat bicubic sheet (z = 0 over 100 by
// 100 mm) with a thread of three knots, the inner one lifted off the sheet:
// its curve point cannot be put on the sheet as it is, and refitting its
// position reaches only 100 times the widest tolerance round the edge, an
// unset one counting as half the session precision.
class StrandRefitSearch : public Threads {
protected:
    void SetUp() override
    {
        Threads::SetUp();
        const double flat[4] = {0, 0, 0, 0};
        sheet = separable_cubic_sheet(flat, DS_temporary);
        from = vertex({-0.01, 0, 0});
        to = vertex({0.01, 0, 0});
        apex = vertex({0, 0.01, 0});
        line = edge(N(GDS_create_line({-0.01, 0, 0}, {1, 0, 0}, 0)), from, to);
        rise = edge(N(GDS_create_line({0.01, 0, 0}, {-1, 1, 0}, 0)), to, apex);
        fall = edge(N(GDS_create_line({0, 0.01, 0}, {-1, -1, 0}, 0)), apex, from);
        patch = face(N(sheet));
        loop(patch, {plus(line), plus(rise), plus(fall)});
        attach_net(patch, {0, 1}, {0, 1}, NULL_DOUBLE);
    }

    // The line's thread: knots at its two vertices and one at its middle
    // lifted by `lift` off the sheet.
    fct_thread* lifted_thread(double lift)
    {
        fct_thread* t = FCT_make_edge_thread(N(line));
        FCT_set_knot(FCT_create_knot(t, nullptr), {-0.01, 0, 0}, 0.0, NULL_DOUBLE)->permanent = true;
        FCT_set_knot(FCT_create_knot(t, nullptr), {0, 0, lift}, 0.01, NULL_DOUBLE)->permanent = true;
        FCT_set_knot(FCT_create_knot(t, nullptr), {0.01, 0, 0}, 0.02, NULL_DOUBLE)->permanent = true;
        return t;
    }

    B_SURFACE_s* sheet = nullptr;
    VERTEX_s *from = nullptr, *to = nullptr, *apex = nullptr;
    EDGE_s *line = nullptr, *rise = nullptr, *fall = nullptr;
    FACE_s* patch = nullptr;
};

std::vector<std::string>& strand_refit_warnings()
{
    static std::vector<std::string> formats;
    return formats;
}
int note_strand_refit_warning(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    if (error_class == ERR_warning) strand_refit_warnings().push_back(format);
    return 1;
}

TEST_F(StrandRefitSearch, a_knot_off_the_surface_is_refitted_only_within_a_hundred_times_the_tolerances)
{
    const double unset = NULL_DOUBLE;
    const struct {
        const char* name;
        double vertex_tolerance;
        double lift;
        bool kept;
    } cases[] = {
        {"exact edge and vertices, a knot 0.1 um off: within 100 x half the session precision", unset, 1e-7, true},
        {"exact edge and vertices, a knot 0.1 mm off: beyond it, deleted", unset, 1e-4, false},
        {"vertices of 10 um tolerance, a knot 0.1 mm off: within 100 x 10 um", 1e-5, 1e-4, true},
    };
    ASSERT_LT(1e-7, 50.0 * RES_session_linear()) << "the first row's lift is inside the search";
    ASSERT_GT(1e-4, 50.0 * RES_session_linear()) << "the second row's lift is beyond it";
    for (const auto& c : cases) {
        from->tolerance = to->tolerance = c.vertex_tolerance;
        if (thread(line) != nullptr) FCT_free_thread(thread(line));
        fct_thread* t = lifted_thread(c.lift);
        strand_refit_warnings().clear();
        ERR_set_report_filter(&note_strand_refit_warning);
        const int visited = FCT__visit_strand_on_surface(t->first_knot, t->last_knot, N(plus(line)), t);
        ERR_set_report_filter(nullptr);
        EXPECT_EQ(visited, 0) << c.name << ": the end knots lie on the sheet";
        const auto all = knots(t);
        ASSERT_EQ(all.size(), c.kept ? 3u : 2u) << c.name;
        for (fct_knot* k : all) {
            const fct_fvec& f = k->evals[0].fvec;
            ASSERT_NE(f.u, NULL_DOUBLE) << c.name << ": every knot left is evaluated";
            EXPECT_NEAR(f.pvec.z, 0.0, RES_linear()) << c.name << ": on the sheet";
        }
        const bool deleted_warning =
            std::find(strand_refit_warnings().begin(), strand_refit_warnings().end(),
                      std::string(" Failed to parameterise knot. Delete it")) != strand_refit_warnings().end();
        EXPECT_EQ(deleted_warning, !c.kept) << c.name;
    }
}

TEST_F(OpenEdges, dividing_a_segment_puts_one_temporary_knot_strictly_inside_or_refuses)
{
    fct_thread* t = two_knot_line(1e-6);
    ASSERT_TRUE(FCT__divide_segment(t->last_knot, false)) << "the only segment, away from both vertices";
    ASSERT_EQ(t->n_knots, 3);
    fct_knot* middle = t->first_knot->next;
    EXPECT_FALSE(middle->permanent);
    EXPECT_EQ(middle->ctol, 1e-6) << "the new knot takes the end knot's chord tolerance";
    const double x = middle->evals[0].fvec.pvec.x;
    EXPECT_GT(x, RES_linear());
    EXPECT_LT(x, 0.01 - RES_linear());

    ASSERT_TRUE(FCT__divide_segment(middle, false)) << "an end segment of a longer thread";
    EXPECT_EQ(t->n_knots, 4);

    t->type = FCT_thread_spike;
    EXPECT_FALSE(FCT__divide_segment(t->last_knot, false)) << "only edge threads are divided";
    t->type = FCT_thread_edge;
    FCT_set_knot(t->last_knot, t->last_knot->prev->evals[0].fvec.pvec, NULL_DOUBLE, NULL_DOUBLE);
    EXPECT_FALSE(FCT__divide_segment(t->last_knot, false)) << "a segment of no length";
}

TEST_F(OpenEdges, searching_a_strand_returns_a_coinciding_knot_or_makes_one_in_its_segment)
{
    fct_thread* t = two_knot_line(NULL_DOUBLE);
    ASSERT_TRUE(FCT__divide_segment(t->last_knot, false));
    const int before = t->n_knots;
    cvec at{};
    QCU_set_cvec(&at, line->curve, t->first_knot->next->evals[0].fvec.pvec, NULL_DOUBLE);
    fct_knot* found = nullptr;
    ASSERT_EQ(FCT__search_strand_add_knot(&found, &at, t->first_knot, t->last_knot, N(plus(line))), 0);
    EXPECT_EQ(found, t->first_knot->next) << "a point on a knot gives that knot";
    EXPECT_EQ(t->n_knots, before);

    QCU_set_cvec(&at, line->curve, {0.009, 0, 0}, 0.009);
    ASSERT_EQ(FCT__search_strand_add_knot(&found, &at, t->first_knot, t->last_knot, N(plus(line))), 0);
    EXPECT_EQ(t->n_knots, before + 1);
    EXPECT_EQ(found->next, t->last_knot) << "linked inside the segment that holds the point";
    EXPECT_TRUE(found->permanent);

    QCU_set_cvec(&at, line->curve, {0.02, 0, 0}, 0.02);
    EXPECT_EQ(FCT__search_strand_add_knot(&found, &at, t->first_knot, t->last_knot, N(plus(line))), 4)
        << "a point beyond the strand";
    EXPECT_EQ(FCT__search_strand_add_knot(&found, &at, t->first_knot, t->first_knot, N(plus(line))), 4)
        << "a strand of one knot";
}

TEST_F(OpenEdges, a_degenerate_point_inside_a_strand_adds_a_knot_and_one_at_its_end_none)
{
    fct_thread* t = two_knot_line(NULL_DOUBLE);
    svec points[2] = {{N(plane), {0.004, 0, 0}, 0.004, 0}, {N(plane), {0.01, 0, 0}, 0.01, 0}};
    FCT__include_singularities(t, 2, points, N(plus(line)));
    ASSERT_EQ(t->n_knots, 3);
    EXPECT_NEAR(t->first_knot->next->evals[0].fvec.pvec.x, 0.004, RES_linear());
    EXPECT_TRUE(t->first_knot->next->permanent);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

TEST_F(OpenEdges, which_halfedges_need_a_thread)
{
    auto* bare = make<HALFEDGE_s>(HALFEDGE_nt);
    EXPECT_FALSE(FCT__he_needs_thread(N(bare))) << "no edge";
    EXPECT_TRUE(FCT__he_needs_thread(N(plus(line)))) << "its other halfedge lies in no loop";

    FACE_s* outside = face(N(plane));
    loop(outside, {minus(line)});
    EXPECT_TRUE(FCT__he_needs_thread(N(plus(line)))) << "an edge between two faces";

    FACE_s* lone = face(N(plane));
    EDGE_s* seam = edge(N(GDS_create_line({0, 0, 0}, {0, 1, 0}, 0)), origin, up_y);
    loop(lone, {plus(seam), minus(seam)});
    EXPECT_FALSE(FCT__he_needs_thread(N(plus(seam)))) << "an exact edge with both sides on one face";

    void* ignore = DS_alloc(8, 2, nullptr);
    DS_attach_ephemeral(sector->loop, ignore, FCT_ignore_loop);
    FCT_make_edge_thread(N(arc));
    EXPECT_FALSE(FCT__he_needs_thread(N(plus(arc)))) << "a loop that asks for no threads, even with one";
    DS_detach_ephemeral(ignore);
    EXPECT_TRUE(FCT__he_needs_thread(N(plus(arc)))) << "an edge that carries a thread";
}

TEST_F(OpenEdges, a_face_gets_one_thread_per_edge_and_association_links_its_net)
{
    control.edge_tolerances_set = true;
    control.edge_chord_tolerance = 1e-5;
    control.edge_max_angle = 0.4;
    EXPECT_FALSE(FCT__associate_face_threads(N(sector))) << "no net yet";
    ASSERT_TRUE(FCT__make_face_threads(N(sector)));
    for (EDGE_s* e : {line, arc, back}) ASSERT_NE(thread(e), nullptr);
    EXPECT_EQ(thread(line)->n_knots, 2);
    EXPECT_EQ(thread(back)->n_knots, 2);

    fct_net* net = attach_net(sector, {-1, 1}, {-1, 1}, NULL_DOUBLE);
    const int arc_knots = thread(arc)->n_knots;
    ASSERT_TRUE(FCT__associate_face_threads(N(sector)));
    for (EDGE_s* e : {line, arc, back}) EXPECT_EQ(thread(e)->fins[0].net, net);
    EXPECT_EQ(thread(arc)->n_knots, arc_knots) << "a plane has no degeneracies to add";
    ASSERT_TRUE(FCT__visit_face_strands(N(sector)));
    for (EDGE_s* e : {line, arc, back})
        for (fct_knot* k : knots(thread(e))) {
            EXPECT_NEAR(k->evals[0].fvec.u, k->evals[0].fvec.pvec.x, RES_linear());
            EXPECT_NEAR(k->evals[0].fvec.v, k->evals[0].fvec.pvec.y, RES_linear());
        }

    int element = 0;
    FCT_set_knot_location(thread(arc)->first_knot->next, 0, FCT_on_edge, &element);
    FCT__dissociate_face_threads(N(sector));
    EXPECT_EQ(thread(arc)->fins[0].net, nullptr);
    EXPECT_EQ(thread(arc)->first_knot->next->evals[0].where, FCT_outside_facet);
    EXPECT_EQ(thread(arc)->first_knot->next->evals[0].what, nullptr);
}

TEST_F(OpenEdges, deleting_temporary_knots_keeps_permanent_ones_and_the_ends)
{
    fct_thread* t = two_knot_line(NULL_DOUBLE);
    ASSERT_TRUE(FCT__divide_segment(t->last_knot, false));
    ASSERT_TRUE(FCT__divide_segment(t->last_knot, false));
    t->first_knot->next->evals[0].what = &t;  // located in the net
    ASSERT_EQ(t->n_knots, 4);
    EXPECT_TRUE(FCT__delete_temporary_knots(N(sector), true));
    EXPECT_EQ(t->n_knots, 3) << "only the located one when asked";
    EXPECT_TRUE(FCT__delete_temporary_knots(N(sector), false));
    EXPECT_EQ(t->n_knots, 2);
}

// End matching on exact topology first gives a two-knot thread whose ends
// lie closer together than twice the resolution the ends of its neighbours,
// so that they then take its ends from it; a thread whose ends lie that far
// apart or farther waits for the second pass, which goes round the loop in
// order: the line, matched before the arc, then takes the arc's own start.
TEST_F(OpenEdges, end_matching_first_gives_a_short_two_knot_thread_its_neighbours_ends)
{
    struct row {
        const char* name;
        double length;  // of the arc's two-knot thread, as a multiple of the resolution
        bool matched_first;
    };
    const row rows[] = {
        {"ends a resolution apart", 1.0, true},
        {"ends just short of twice the resolution apart", 1.9375, true},
        {"ends exactly twice the resolution apart", 2.0, false},
        {"ends four times the resolution apart", 4.0, false},
    };
    ASSERT_TRUE(FCT__make_face_threads(N(sector)));
    fct_net* net = attach_net(sector, {-1, 1}, {-1, 1}, NULL_DOUBLE);
    ASSERT_TRUE(FCT__associate_face_threads(N(sector)));
    net->refine_threads = false;
    const vector line_end = thread(line)->last_knot->evals[0].fvec.pvec;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        FCT_free_thread(thread(arc));
        fct_thread* t = FCT_make_edge_thread(N(arc));
        t->fins[0].net = net;
        const vector arc_start{0, 0.5, 0};
        FCT_set_knot(FCT_create_knot(t, nullptr), arc_start, 0.0, NULL_DOUBLE)->permanent = true;
        FCT_set_knot(FCT_create_knot(t, nullptr), {r.length * RES_linear(), 0.5, 0}, 1.0, NULL_DOUBLE)->permanent =
            true;
        thread(line)->last_knot->evals[0].fvec.pvec = line_end;
        FCT__check_and_refine_threads(N(sector), false);
        EXPECT_EQ(thread(line)->last_knot->evals[0].fvec.pvec, r.matched_first ? line_end : arc_start)
            << "the line's end after matching";
        EXPECT_EQ(t->first_knot->evals[0].fvec.pvec, thread(line)->last_knot->evals[0].fvec.pvec)
            << "the two ends at the vertex agree";
    }
}

TEST_F(OpenEdges, a_net_that_asks_for_no_refinement_is_only_marked_refined)
{
    ASSERT_TRUE(FCT__make_face_threads(N(sector)));
    fct_net* net = attach_net(sector, {-1, 1}, {-1, 1}, NULL_DOUBLE);
    net->refine_threads = false;
    net->refined = false;
    const int before = thread(arc)->n_knots;
    FCT__check_and_refine_threads(N(sector), true);
    EXPECT_TRUE(net->refined);
    EXPECT_EQ(thread(arc)->n_knots, before);
}

TEST_F(OpenEdges, threads_go_with_the_last_face_that_needs_them)
{
    ASSERT_TRUE(FCT__make_face_threads(N(sector)));
    FACE_s* outside = face(N(plane));
    loop(outside, {minus(line)});
    attach_net(outside, {-1, 1}, {-1, 1}, NULL_DOUBLE);
    // The line's fins were listed before the outside face had a loop: remake.
    FCT_free_thread(thread(line));
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(line))));
    FCT__free_face_threads(N(sector));
    EXPECT_EQ(thread(arc), nullptr);
    EXPECT_EQ(thread(back), nullptr);
    EXPECT_NE(thread(line), nullptr) << "the outside face still has its net";
}

// ---------------------------------------------------------------------------
// Threads along grid lines
// ---------------------------------------------------------------------------

TEST_F(RingEdge, a_ring_on_a_spun_net_gets_one_knot_per_grid_value_each_with_the_grid_deviation)
{
    FCT_run_data()->const_parm_threads = true;
    fct_net* net = attach_net(side, {0, 2 * pi}, {0, 0.01}, 2 * pi);
    net->su_type = FCT_net_su_spun;
    const int n = 17;
    static double u_values[n];
    for (int i = 0; i < n; ++i) u_values[i] = 2 * pi * i / (n - 1);
    static double v_values[2] = {0, 0.01};
    static rectangle_grid grid{u_values, n, true, v_values, 2, false, 0.0, radius * (1 - std::cos(pi / (n - 1)))};
    net->rectangle_data = &grid;
    bool built = false;
    const std::string missing = failed_in([&] { built = FCT__make_halfedge_thread(N(plus(ring))); });
    FCT_run_data()->const_parm_threads = false;
    ASSERT_FALSE(missing != "") << "the call failed in " << missing;
    ASSERT_TRUE(built);
    const fct_thread* t = thread(ring);
    EXPECT_EQ(t->n_knots, n) << "one knot per grid value round the ring";
    EXPECT_EQ(t->max_ctol, grid.u_deviation);
    for (fct_knot* k : knots(t)) EXPECT_EQ(k->ctol, grid.u_deviation);
    EXPECT_EQ(t->fins[0].const_parm, FCT_second_parm);
}

// The ring on a cell net: a knot at each grid value of the nodes along the
// first direction whose point is clear of the last knot, each knot's chord
// tolerance that of its chord to the next (the last one's that of the
// chord before it), and no largest chord tolerance on the thread.
TEST_F(RingEdge, a_ring_on_a_cell_net_gets_a_knot_per_clear_grid_value_with_its_chord_tolerance)
{
    struct row {
        const char* name;
        double nudge;  // moves the sixth grid value this far (radians) towards the fifth
        int knots;
    };
    const row rows[] = {
        {"evenly spaced grid values", 0, 17},
        {"two grid values whose points are within the linear resolution", 2 * pi / 16 - 1e-9 / radius, 16},
    };
    const int cells = 16;
    const double step = 2 * pi / cells;
    // The sagitta-like distance of a circle's chord over angle a from the
    // tangent line at either end.
    const auto off_tangent = [](double a) { return 2 * radius * std::sin(a / 2) * std::sin(a / 2); };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EDGE_s* e = edge(N(circle), nullptr, nullptr);
        FACE_s* wall = face(N(cylinder));
        loop(wall, {plus(e)});
        loop(face(N(plane)), {minus(e)});
        fct_net* net = attach_net(wall, {0, 2 * pi}, {0, 0.01}, 2 * pi);
        net->su_type = FCT_net_su_cells;
        std::vector<cell_node> nodes(cells + 1);
        for (int i = 0; i <= cells; ++i) {
            nodes[i] = cell_node{};
            nodes[i].kind = i == cells ? 3 : 0;
            nodes[i].u = step * i - (i == 5 ? r.nudge : 0);
            nodes[i].v = 0;
            nodes[i].next_first = i < cells ? &nodes[i + 1] : nullptr;
        }
        cell_net_data grid{&nodes[0], 1, cells};
        net->su_data = &grid;
        FCT_run_data()->const_parm_threads = true;
        bool built = false;
        const std::string missing = failed_in([&] { built = FCT__make_halfedge_thread(N(plus(e))); });
        FCT_run_data()->const_parm_threads = false;
        ASSERT_FALSE(missing != "") << "the call failed in " << missing;
        ASSERT_TRUE(built);
        const fct_thread* t = thread(e);
        EXPECT_EQ(t->fins[0].const_parm, FCT_second_parm);
        EXPECT_EQ(t->fins[0].net, net);
        EXPECT_EQ(t->max_ctol, NULL_DOUBLE) << "a cell net's thread keeps no largest chord tolerance";
        const std::vector<fct_knot*> ks = knots(t);
        ASSERT_EQ(int(ks.size()), r.knots);
        for (std::size_t k = 0; k < ks.size(); ++k) {
            EXPECT_TRUE(ks[k]->permanent);
            const double angle = std::fabs(ks[k]->evals[0].fvec.u - (k == 0 ? 0.0 : ks[k - 1]->evals[0].fvec.u));
            if (k > 0) {
                EXPECT_GT(angle, 0.5e-9 / radius) << "knot " << k << " clear of the one before";
            }
            const std::size_t chord = k + 1 < ks.size() ? k : k - 1;
            const double a = ks[chord + 1]->evals[0].fvec.u - ks[chord]->evals[0].fvec.u;
            EXPECT_NEAR(ks[k]->ctol, off_tangent(a), 1e-15) << "knot " << k;
        }
        FCT_free_thread(thread(e));
        DS_detach_ephemeral(net);
    }
}

// The same ring whose circle starts away from the cylinder's seam (as a
// face given a new surface gets it from the intersection), running either
// way round: its thread along the grid still starts and ends at the
// circle's start and visits every grid value once, across the seam, so no
// chord is longer than a grid step. A thread that stopped at the seam and
// jumped back to its start cut half the ring off the side's net, and the
// side's and the bottom's facets no longer met.
TEST_F(RingEdge, a_ring_starting_off_the_seam_gets_a_grid_thread_all_the_way_round)
{
    struct row {
        const char* name;
        double start;  // the circle's start, radians about +z from +x
        double normal_z;
    };
    const row rows[] = {
        {"starting at the seam", 0, 1},
        {"starting opposite the seam", pi, 1},
        {"starting a quarter round", pi / 2, 1},
        {"starting between grid values", pi + 0.1, 1},
        {"running the other way, opposite the seam", pi, -1},
        {"running the other way, between grid values", 2.0, -1},
        {"starting just short of the seam", 5.5, 1},
        {"running the other way, just short of the seam", 5.5, -1},
        {"starting just past the seam", 0.3, 1},
    };
    const int n = 17;  // grid values round the period, both ends included
    static double u_values[n];
    for (int i = 0; i < n; ++i) u_values[i] = 2 * pi * i / (n - 1);
    static double v_values[2] = {0, 0.01};
    static rectangle_grid grid{u_values, n, true, v_values, 2, false, 0.0, radius * (1 - std::cos(pi / (n - 1)))};
    const double grid_step = 2 * radius * std::sin(pi / (n - 1));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const vector start{std::cos(r.start), std::sin(r.start), 0};
        CIRCLE_s* c = GDS_create_circle({0, 0, 0}, {0, 0, r.normal_z}, radius, 0, start);
        EDGE_s* e = edge(N(c), nullptr, nullptr);
        FACE_s* wall = face(N(cylinder));
        loop(wall, {plus(e)});
        loop(face(N(plane)), {minus(e)});
        fct_net* net = attach_net(wall, {0, 2 * pi}, {0, 0.01}, 2 * pi);
        net->su_type = FCT_net_su_spun;
        net->rectangle_data = &grid;
        FCT_run_data()->const_parm_threads = true;
        bool built = false;
        const std::string missing = failed_in([&] { built = FCT__make_halfedge_thread(N(plus(e))); });
        FCT_run_data()->const_parm_threads = false;
        ASSERT_FALSE(missing != "") << "the call failed in " << missing;
        ASSERT_TRUE(built);
        const std::vector<fct_knot*> ks = knots(thread(e));
        ASSERT_GE(ks.size(), std::size_t(2));
        const vector at_start = radius * start;
        EXPECT_LT(length(ks.front()->evals[0].fvec.pvec - at_start), 1e-12) << "the first knot at the circle's start";
        EXPECT_LT(length(ks.back()->evals[0].fvec.pvec - at_start), 1e-12) << "the last knot back at it";
        double turned = 0;
        for (std::size_t k = 0; k + 1 < ks.size(); ++k) {
            const vector a = ks[k]->evals[0].fvec.pvec, b = ks[k + 1]->evals[0].fvec.pvec;
            EXPECT_LE(length(b - a), grid_step + 1e-12) << "chord " << k << " no longer than a grid step";
            turned += std::atan2(cross(a, b).z, dot(a, b));
        }
        EXPECT_NEAR(turned, 2 * pi * r.normal_z, 1e-9) << "once round, the circle's way";
        EXPECT_LE(ks.size(), std::size_t(n + 1)) << "a knot at each grid value and at the start";
    }
}

TEST(GridThreadLimits, the_refinement_passes_are_capped)
{
    EXPECT_GE(FCT_max_refine_passes, 10);
    EXPECT_LE(FCT_max_refine_passes, 1000);
}

// ---------------------------------------------------------------------------
// Refinement
// ---------------------------------------------------------------------------

// A lens on the cylinder x^2 + y^2 = R^2: a ring arc at z = 0 from
// (R, 0, 0) to (0, R, 0) and, back over it, the arc of the ellipse cut by
// the plane z = k (x + y - R), which rises above the ring between the two
// points; both edges run from (R, 0, 0) to (0, R, 0) and the loop takes the
// ellipse's edge backwards. Two-knot threads share their only chord.
class Lens : public Threads {
protected:
    void SetUp() override
    {
        Threads::SetUp();
        cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, R, '+', 0, {1, 0, 0});
        const double tilt = std::atan(k * std::sqrt(2.0));
        const vector normal{-k / std::sqrt(1 + 2 * k * k), -k / std::sqrt(1 + 2 * k * k), 1 / std::sqrt(1 + 2 * k * k)};
        const vector major{std::cos(tilt) / std::sqrt(2.0), std::cos(tilt) / std::sqrt(2.0), std::sin(tilt)};
        auto* ellipse = GDS_create_ellipse({0, 0, -k * R}, normal, R / std::cos(tilt), major, R, 0);
        auto* ring_circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, R, 0, {1, 0, 0});
        a = vertex({R, 0, 0});
        b = vertex({0, R, 0});
        lower = edge(N(ring_circle), a, b);
        upper = edge(N(ellipse), a, b);
        lens = face(N(cylinder));
        loop(lens, {plus(lower), minus(upper)});
        net = attach_net(lens, {-pi, pi}, {-1, 1}, 2 * pi);
        for (EDGE_s* e : {lower, upper}) {
            fct_thread* t = FCT_make_edge_thread(N(e));
            const vector from = a->point->pvec;
            const vector to = b->point->pvec;
            FCT_set_knot(FCT_create_knot(t, nullptr), from, NULL_DOUBLE, NULL_DOUBLE)->permanent = true;
            FCT_set_knot(FCT_create_knot(t, nullptr), to, NULL_DOUBLE, 1e-3)->permanent = true;
            t->fins[0].net = net;
        }
    }

    // Whether any chord of one thread crosses a chord of the other inside
    // both (the interior crossing of the parameter-space test).
    bool chords_cross()
    {
        for (fct_knot* p : knots(thread(lower))) {
            if (p->next == nullptr) break;
            for (fct_knot* q : knots(thread(upper))) {
                if (q->next == nullptr) break;
                fct_line l1{&p->evals[0].fvec, p, &p->next->evals[0].fvec, p->next};
                fct_line l2{&q->evals[0].fvec, q, &q->next->evals[0].fvec, q->next};
                fct_x_locn x[2];
                const int kind = FCT__pspace_line_x_line(x, &l1, &l2, net, false);
                if (kind == 1 || kind == 3) return true;
            }
        }
        return false;
    }

    static constexpr double R = 0.01;
    static constexpr double k = 0.5;
    CYLINDER_s* cylinder = nullptr;
    VERTEX_s *a = nullptr, *b = nullptr;
    EDGE_s *lower = nullptr, *upper = nullptr;
    FACE_s* lens = nullptr;
    fct_net* net = nullptr;
};

TEST_F(Lens, overlapping_chords_are_divided_until_no_two_chords_of_the_face_cross)
{
    ASSERT_TRUE(FCT__visit_face_strands(N(lens)));
    ASSERT_TRUE(chords_cross()) << "the two chords lie on each other at the start";
    bool changed = false;
    ASSERT_TRUE(FCT__refine_face_threads(&changed, N(lens), false));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(net->refined) << "a change marks the net not refined";
    EXPECT_GT(thread(upper)->n_knots + thread(lower)->n_knots, 4);
    EXPECT_FALSE(chords_cross());
    for (EDGE_s* e : {lower, upper})
        for (fct_knot* k : knots(thread(e))) {
            const vector p = k->evals[0].fvec.pvec;
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), R, RES_linear()) << "new knots lie on the cylinder";
        }
    changed = false;
    ASSERT_TRUE(FCT__refine_face_threads(&changed, N(lens), false));
    EXPECT_FALSE(changed) << "a settled face stays as it is";
}

TEST_F(Lens, checking_and_refining_settles_the_face_and_makes_every_knot_permanent)
{
    ASSERT_TRUE(FCT__visit_face_strands(N(lens)));
    std::string missing = failed_in([&] { FCT__check_and_refine_threads(N(lens), true); });
    ASSERT_FALSE(missing != "") << "the call failed in " << missing;
    EXPECT_TRUE(net->refined);
    EXPECT_FALSE(chords_cross());
    for (EDGE_s* e : {lower, upper})
        for (fct_knot* k : knots(thread(e))) EXPECT_TRUE(k->permanent);
}

TEST_F(Lens, a_loop_that_asks_for_no_refinement_is_left_alone)
{
    ASSERT_TRUE(FCT__visit_face_strands(N(lens)));
    fct_loop_data* data = FCT_make_loop_data();
    data->refine_threads = false;
    DS_attach_ephemeral(lens->loop, data, FCT_loop_data);
    bool changed = false;
    EXPECT_TRUE(FCT__refine_face_threads(&changed, N(lens), true));
    EXPECT_TRUE(FCT__refine_backward_loops(&changed, N(lens)));
    EXPECT_TRUE(FCT__refine_missing_loops(&changed, N(lens)));
    EXPECT_FALSE(changed);
    EXPECT_EQ(thread(lower)->n_knots, 2);
}

TEST_F(Lens, a_two_knot_curved_thread_is_divided_once_by_the_backward_loop_rule)
{
    ASSERT_TRUE(FCT__visit_face_strands(N(lens)));
    bool changed = false;
    EXPECT_TRUE(FCT__refine_backward_loops(&changed, N(lens)));
    EXPECT_TRUE(changed);
    EXPECT_EQ(thread(lower)->n_knots, 3);
    EXPECT_EQ(thread(upper)->n_knots, 3);
    EXPECT_NE(thread(lower)->first_knot->next->evals[0].fvec.u, NULL_DOUBLE) << "the new knot is evaluated";
    changed = false;
    EXPECT_TRUE(FCT__refine_backward_loops(&changed, N(lens)));
    EXPECT_FALSE(changed) << "only two-knot threads";
}

TEST_F(Lens, refinement_for_curve_trimming_divides_chords_that_leave_their_curve)
{
    ASSERT_TRUE(FCT__visit_face_strands(N(lens)));
    bool changed = false;
    ASSERT_TRUE(FCT__refine_threads_for_curve_trim(&changed, N(lens)));
    EXPECT_FALSE(changed) << "nothing is done unless the control asks for it";
    control.no_net_refinement = true;
    control.refine_for_curve_trim = true;
    control.edge_tolerances_set = true;
    control.edge_chord_tolerance = 1e-5;
    control.edge_max_angle = 0.4;
    ASSERT_TRUE(FCT__refine_threads_for_curve_trim(&changed, N(lens)));
    EXPECT_TRUE(changed);
    // The middle of a chord in parameter space lies on the ring itself (a
    // grid-free net tests every segment), but off the ellipse.
    EXPECT_EQ(thread(lower)->n_knots, 2) << "the ring is a constant-v line of the cylinder";
    EXPECT_GT(thread(upper)->n_knots, 2);
    EXPECT_LE(thread(upper)->n_knots, 2 + 1 + 2 + 4) << "at most three passes, each dividing every segment once";
    for (fct_knot* k : knots(thread(upper))) EXPECT_NE(k->evals[0].fvec.u, NULL_DOUBLE);
}

TEST_F(Lens, splitting_a_net_halfedge_puts_its_new_vertex_on_the_surface_at_the_middle)
{
    fct_fvec corners[3];
    const double us[3] = {0.0, 0.6, 0.3}, vs[3] = {0.0, 0.0, 0.004};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(FCT_fvec_at_parms(&corners[i], us[i], vs[i], N(cylinder), true));
    fct_facet* facet = FCT_make_polygon_facet(net, 3, nullptr, corners);
    fct_halfedge* h = facet->loop->halfedge;
    const fct_fvec from = h->backward->vertex->fvec, to = h->vertex->fvec;
    ASSERT_TRUE(FCT__refine_halfedge(h));
    const fct_fvec& mid = h->backward->vertex->fvec;
    EXPECT_NEAR(mid.u, (from.u + to.u) / 2, 1e-12);
    EXPECT_NEAR(mid.v, (from.v + to.v) / 2, 1e-12);
    EXPECT_NEAR(std::sqrt(mid.pvec.x * mid.pvec.x + mid.pvec.y * mid.pvec.y), R, RES_linear());
    EXPECT_EQ(ring(facet->loop).size(), 4u);
    expect_net_invariants(net, false);

    fct_facet* flat = FCT_make_polygon_facet(net, 3, nullptr, corners);
    fct_halfedge* g = flat->loop->halfedge;
    g->vertex->fvec = g->backward->vertex->fvec;
    EXPECT_FALSE(FCT__refine_halfedge(g)) << "a halfedge of no length";
    EXPECT_EQ(flat->colour, FCT_purple);
    EXPECT_TRUE(net->purple_facets);

    // An end whose v is unknown (and not singular) has no middle to split at.
    fct_facet* unknown = FCT_make_polygon_facet(net, 3, nullptr, corners);
    fct_halfedge* k = unknown->loop->halfedge;
    k->vertex->fvec.v = NULL_DOUBLE;
    EXPECT_FALSE(FCT__refine_halfedge(k)) << "an end without v";
    EXPECT_EQ(unknown->colour, FCT_purple);
    EXPECT_EQ(ring(unknown->loop).size(), 3u) << "no vertex was inserted";
}

// A disc of radius 10 mm on the plane z = 0 with a hole of radius 0.2 mm
// between the rim and the chord of its first quarter; the rim's thread has
// a knot every quarter turn, so its first chord passes over the hole.
class HoleUnderChord : public Threads {
protected:
    void SetUp() override
    {
        Threads::SetUp();
        plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, 0, {1, 0, 0});
        rim = edge(N(GDS_create_circle({0, 0, 0}, {0, 0, 1}, R, 0, {1, 0, 0})), nullptr, nullptr);
        const double c = 0.0085 / std::sqrt(2.0);
        hole = edge(N(GDS_create_circle({c, c, 0}, {0, 0, -1}, 0.0002, 0, {1, 0, 0})), nullptr, nullptr);
        disc = face(N(plane));
        loop(disc, {plus(rim)});
        loop(disc, {plus(hole)});
        attach_net(disc, {-1, 1}, {-1, 1}, NULL_DOUBLE);
        fct_thread* t = FCT_make_edge_thread(N(rim));
        const double sagitta = R * (1 - std::cos(pi / 4));
        for (int i = 0; i <= 4; ++i) {
            fct_knot* k = FCT_create_knot(t, nullptr);
            FCT_set_knot(k, {R * std::cos(i * pi / 2), R * std::sin(i * pi / 2), 0}, i * pi / 2, i == 0 ? NULL_DOUBLE : sagitta);
            k->permanent = true;
        }
        t->max_ctol = sagitta;
        control.edge_tolerances_set = true;
        control.edge_chord_tolerance = 1e-5;
        control.edge_max_angle = 0.4;
    }

    static constexpr double R = 0.01;
    PLANE_s* plane = nullptr;
    EDGE_s *rim = nullptr, *hole = nullptr;
    FACE_s* disc = nullptr;
};

TEST_F(HoleUnderChord, on_a_plane_the_thread_pairs_of_two_loops_whose_boxes_are_apart_are_not_walked)
{
    // A second hole across the disc from the first: its box is apart from
    // the first hole's (the united boxes of each loop's edges), not from
    // the rim's. Before, a loop's box was asked of the box code, which
    // boxes no loop, so every pair of loops of the face was walked halfedge
    // by halfedge: a plate of n holes cost n * n / 2 such walks.
    const double c = 0.0085 / std::sqrt(2.0);
    EDGE_s* across = edge(N(GDS_create_circle({-c, -c, 0}, {0, 0, -1}, 0.0002, 0, {1, 0, 0})), nullptr, nullptr);
    loop(disc, {plus(across)});
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(hole))));
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(across))));
    ASSERT_TRUE(FCT__visit_face_strands(N(disc)));
    bool changed = false;
    const long before = FCT__refine_loop_pairs_walked();
    ASSERT_TRUE(FCT__refine_face_threads(&changed, N(disc), false));
    EXPECT_EQ(FCT__refine_loop_pairs_walked() - before, 5)
        << "each loop with itself and the rim with each hole; the two holes' pair passed over";
}

TEST_F(HoleUnderChord, a_chord_that_swallows_a_smaller_loop_is_refined_by_marching_until_it_passes_it)
{
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(hole))));
    ASSERT_TRUE(FCT__visit_face_strands(N(disc)));
    bool changed = false;
    ASSERT_TRUE(FCT__refine_missing_loops(&changed, N(disc)));
    EXPECT_TRUE(changed);
    const auto all = knots(thread(rim));
    ASSERT_GT(all.size(), 5u) << "knots were added over the hole";
    int inside_first_quarter = 0;
    for (fct_knot* k : all) {
        const vector p = k->evals[0].fvec.pvec;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), R, RES_linear()) << "marched knots lie on the rim";
        if (p.x > RES_linear() && p.y > RES_linear()) ++inside_first_quarter;
        EXPECT_TRUE(k->permanent);
    }
    EXPECT_GT(inside_first_quarter, 0) << "the quarter over the hole got the knots";
    changed = false;
    ASSERT_TRUE(FCT__refine_missing_loops(&changed, N(disc)));
}

// The formats of the mild errors reported while a test runs.
std::vector<std::string>& refine_reports()
{
    static std::vector<std::string> formats;
    return formats;
}
int note_refine_report(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    if (error_class == ERR_mild_internal) refine_reports().push_back(format);
    return 1;
}

TEST_F(HoleUnderChord, a_chord_of_no_length_over_the_hole_fails_naming_its_two_knots)
{
    // A second knot on the rim's first knot: the first chord has no length.
    fct_thread* t = thread(rim);
    fct_knot* twin = FCT_create_knot(t, t->first_knot);
    FCT_set_knot(twin, {R, 0, 0}, 0.0, t->max_ctol);
    twin->permanent = true;
    ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(hole))));
    ASSERT_TRUE(FCT__visit_face_strands(N(disc)));
    refine_reports().clear();
    ERR_set_report_filter(&note_refine_report);
    bool changed = false;
    const bool refined = FCT__refine_missing_loops(&changed, N(disc));
    ERR_set_report_filter(nullptr);
    EXPECT_FALSE(refined);
    const std::vector<std::string> expected = {
        "Chord too short to refine, length = $f\nfrom $fct_knot\nto   $fct_knot", "Missing loops not refined"};
    EXPECT_EQ(refine_reports(), expected);
}

// A unit circle rim whose first chord spans 0.3 rad, and a tiny hole whose
// thread starts on the rim at angle `angle`, so that the hole is
// swallowed by the rim's first chord until marching has cut that chord
// below the hole. Each march between two knots divides the chord into
// thirds (steps of a third of its arc), so the chord from the first knot
// spans 0.3 / 3^k rad after k marches.
class HoleOnRim : public Threads {
protected:
    // Refines the rim against a hole at the given angle; the first knot's
    // chord angle afterwards is returned through `first_span`.
    bool refine_for_hole_at(double angle, double* first_span)
    {
        PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, 0, {1, 0, 0});
        EDGE_s* rim = edge(N(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, 0, {1, 0, 0})), nullptr, nullptr);
        const vector at{std::cos(angle), std::sin(angle), 0};
        const double small = 1e-7;
        EDGE_s* hole = edge(N(GDS_create_circle({at.x - small * at.x, at.y - small * at.y, 0}, {0, 0, 1}, small, 0,
                                                {at.x, at.y, 0})),
                            nullptr, nullptr);
        FACE_s* disc = face(N(plane));
        loop(disc, {plus(rim)});
        loop(disc, {plus(hole)});
        attach_net(disc, {-2, 2}, {-2, 2}, NULL_DOUBLE);
        fct_thread* t = FCT_make_edge_thread(N(rim));
        const double angles[] = {0.0, 0.3, pi / 2, pi, 3 * pi / 2, 2 * pi};
        for (int i = 0; i < 6; ++i) {
            fct_knot* k = FCT_create_knot(t, nullptr);
            const double a = angles[i], span = i == 0 ? 0.0 : a - angles[i - 1];
            FCT_set_knot(k, {std::cos(a), std::sin(a), 0}, a, i == 0 ? NULL_DOUBLE : 1 - std::cos(span / 2));
            k->permanent = true;
        }
        t->max_ctol = 1 - std::cos(pi / 4);
        fct_thread* h = FCT_make_edge_thread(N(hole));
        // Out to the hole's far side and back: two radial chords of 2e-7.
        const vector far{at.x * (1 - 2 * small), at.y * (1 - 2 * small), 0};
        for (int i = 0; i < 3; ++i) {
            fct_knot* k = FCT_create_knot(h, nullptr);
            FCT_set_knot(k, i == 1 ? far : at, i * pi, i == 0 ? NULL_DOUBLE : 0.0);
            k->permanent = true;
        }
        h->max_ctol = 0;
        control.edge_tolerances_set = true;
        control.edge_chord_tolerance = 1e-2;
        control.edge_max_angle = 0.4;
        control.edge_max_chord = 0;
        if (!FCT__visit_face_strands(N(disc))) return false;
        bool changed = false;
        const bool refined = FCT__refine_missing_loops(&changed, N(disc));
        EXPECT_TRUE(changed);
        *first_span = std::atan2(t->first_knot->next->evals[0].fvec.pvec.y, t->first_knot->next->evals[0].fvec.pvec.x);
        return refined;
    }
};

TEST_F(HoleOnRim, a_chord_is_refined_for_a_swallowed_loop_until_it_passes_it_or_ten_marches_fail)
{
    // Spans after k marches: 0.3 / 3^k rad; the hole sits between the spans
    // of the marches named.
    struct row {
        const char* name;
        double angle;
        bool refined;
    };
    const double span9 = 0.3 / std::pow(3.0, 9), span10 = span9 / 3, span11 = span10 / 3;
    const row rows[] = {
        {"passed after the fifth march", 0.3 / std::pow(3.0, 5) * 1.7, true},
        {"passed by the tenth and last march", std::sqrt(span9 * span10), true},
        {"still swallowed after ten marches", std::sqrt(span10 * span11), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        double first = 0;
        EXPECT_EQ(refine_for_hole_at(r.angle, &first), r.refined);
        if (r.refined) {
            EXPECT_LT(first, r.angle) << "the first chord ends before the hole";
        }
    }
}

// ---------------------------------------------------------------------------
// Spikes
// ---------------------------------------------------------------------------

// A cusp on the plane z = 0: a straight edge leaves V = (0, 0, 0) along +x
// to A, a short edge goes up to B, and an arc of a circle of radius 10 m
// tangent to the x axis at V comes back into V along -x, running within
// 1e-7 of the straight edge for 1.4 mm.
class Cusp : public Threads {
protected:
    void SetUp() override
    {
        Threads::SetUp();
        plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, 0, {1, 0, 0});
        const double x = 0.02;
        const double y = R - std::sqrt(R * R - x * x);
        v = vertex({0, 0, 0});
        a = vertex({x, 0, 0});
        b = vertex({x, y, 0});
        straight = edge(N(GDS_create_line({0, 0, 0}, {1, 0, 0}, 0)), v, a);
        up = edge(N(GDS_create_line({x, 0, 0}, {0, 1, 0}, 0)), a, b);
        // The circle about (0, R, 0) runs clockwise seen from +z (normal -z)
        // so that it goes from B down to V.
        arc = edge(N(GDS_create_circle({0, R, 0}, {0, 0, -1}, R, 0, {0, -1, 0})), b, v);
        sliver = face(N(plane));
        loop(sliver, {plus(straight), plus(up), plus(arc)});
        // The faces on the other sides of the two edges that run together.
        loop(face(N(plane)), {minus(straight)});
        loop(face(N(plane)), {minus(arc)});
        control.edge_tolerances_set = true;
        control.edge_chord_tolerance = 1e-6;
        control.edge_max_angle = 0.4;
    }

    // Straight edges of two knots, the arc with knots every half millimetre.
    void make_threads()
    {
        control.edge_max_chord = 0;
        ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(straight))));
        ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(up))));
        control.edge_max_chord = 5e-4;
        ASSERT_TRUE(FCT__make_halfedge_thread(N(plus(arc))));
    }

    static constexpr double R = 10.0;
    PLANE_s* plane = nullptr;
    VERTEX_s *v = nullptr, *a = nullptr, *b = nullptr;
    EDGE_s *straight = nullptr, *up = nullptr, *arc = nullptr;
    FACE_s* sliver = nullptr;
};

TEST_F(Cusp, two_edges_leaving_a_vertex_together_hand_their_common_run_to_a_spike)
{
    ASSERT_NO_FATAL_FAILURE(make_threads());
    fct_thread* arriving = thread(arc);
    fct_thread* leaving = thread(straight);
    ASSERT_EQ(leaving->n_knots, 2);
    const int arc_knots = arriving->n_knots;
    ASSERT_GT(arc_knots, 10);
    FCT_run_data()->tolerant_topology = false;
    bool changed = false;
    ASSERT_TRUE(FCT__make_spikes(&changed, N(sliver)));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(FCT_run_data()->tolerant_topology);
    fct_thread* spike = arriving->forward_spike;
    ASSERT_NE(spike, nullptr) << "the arc runs with its edge into V";
    EXPECT_EQ(leaving->backward_spike, spike);
    EXPECT_EQ(spike->type, FCT_thread_spike);
    ASSERT_EQ(spike->n_knots, 2);
    EXPECT_LE(length(spike->first_knot->evals[0].fvec.pvec), RES_linear()) << "the spike starts at V";
    const vector run_end = spike->last_knot->evals[0].fvec.pvec;
    EXPECT_GT(run_end.x, 4e-4) << "the run goes on past the first arc knot";
    EXPECT_LT(run_end.x, 1.42e-3) << "and stops where the arc leaves the line by the run tolerance, 1e-7";
    EXPECT_LT(arriving->n_knots, arc_knots) << "the arc is cut back to the run's end";
    EXPECT_LE(length(arriving->last_knot->evals[0].fvec.pvec - run_end), RES_linear());
    EXPECT_EQ(leaving->n_knots, 2) << "the line now starts at the run's end";
    EXPECT_LE(length(leaving->first_knot->evals[0].fvec.pvec - run_end), 2e-7);
    EXPECT_TRUE(leaving->first_knot->permanent);
    EXPECT_EQ(leaving->fins[0].const_parm, FCT_neither_parm);

    changed = false;
    ASSERT_TRUE(FCT__make_spikes(&changed, N(sliver)));
    EXPECT_FALSE(changed) << "a vertex that has a spike is passed over";
}

TEST_F(Cusp, edges_meeting_at_an_angle_get_no_spike)
{
    ASSERT_NO_FATAL_FAILURE(make_threads());
    bool changed = false;
    // Only the corners at A and B: the vertex V is left out by giving its
    // arriving edge a spike already.
    int placeholder = 0;
    thread(arc)->forward_spike = reinterpret_cast<fct_thread*>(&placeholder);
    ASSERT_TRUE(FCT__make_spikes(&changed, N(sliver)));
    thread(arc)->forward_spike = nullptr;
    EXPECT_FALSE(changed);
}

}  // namespace
