// The face and shell roads: the parameter test of the easy road, the
// widened box of the retry, the neighbour counts that order the faces of a
// shell, and the traps that let a fault of another module reach the caller
// while the road's own state is left clean.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/facet/ren.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <numbers>

namespace {

using namespace net_test;

constexpr double two_pi = 2.0 * std::numbers::pi;

class FacetRoads : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        FCT_run_data()->control = &control;
    }

    template <class T>
    T* node_of(int type)
    {
        return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
    }

    // A face on `surface` carrying the net `n`, with the box u, v.
    node* face_on(node* surface, fct_net* n, interval u, interval v)
    {
        auto* face = node_of<FACE_s>(FACE_nt);
        face->surface = surface;
        face->sense = '+';
        n->surface = surface;
        n->uu = u;
        n->vv = v;
        DS_attach_ephemeral(face, n, FCT_net_eph);
        return reinterpret_cast<node*>(face);
    }

    // A face with one loop of one halfedge on `edge`.
    node* face_on_edge(EDGE_s* edge, HALFEDGE_s** out)
    {
        auto* face = node_of<FACE_s>(FACE_nt);
        auto* loop = node_of<LOOP_s>(LOOP_nt);
        auto* he = node_of<HALFEDGE_s>(HALFEDGE_nt);
        face->loop = loop;
        loop->face = face;
        loop->halfedge = he;
        he->loop = loop;
        he->forward = he->backward = he;
        he->edge = edge;
        he->sense = '+';
        *out = he;
        return reinterpret_cast<node*>(face);
    }

    // A thread on `edge` whose fin entries are the halfedges, each in its net.
    fct_thread* thread_on(EDGE_s* edge, std::initializer_list<std::pair<HALFEDGE_s*, fct_net*>> fins)
    {
        const int n = static_cast<int>(fins.size());
        auto* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(n), 2, nullptr));
        thread->type = FCT_thread_edge;
        thread->fin_count = n;
        int k = 0;
        for (const auto& [he, fin_net] : fins) {
            thread->fins[k].halfedge = reinterpret_cast<node*>(he);
            thread->fins[k].net = fin_net;
            ++k;
        }
        DS_attach_ephemeral(edge, thread, FCT_thread_eph);
        return thread;
    }

    FCT_control control;
};

TEST_F(FacetRoads, SameParmInClassMovesByWholePeriodsInOneStep)
{
    const double eps = RES_angular();
    const struct {
        const char* name;
        double a, b;
        int start_class;
        double period;
        bool same;
    } cases[] = {
        {"equal within the angular precision", 1.0, 1.0 + eps / 2, 2, NULL_DOUBLE, true},
        {"apart in an unbounded direction", 1.0, 1.0 + two_pi, 2, two_pi, false},
        {"one period apart in a periodic direction", 0.0, two_pi, 0, two_pi, true},
        {"a million periods apart, either way", 1.0, 1.0 - 1.0e6 * two_pi, 0, two_pi, true},
        {"half a period apart", 0.0, std::numbers::pi, 0, two_pi, false},
        {"a bounded direction never wraps", 0.0, two_pi, 1, two_pi, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FCT_same_parm_in_class(c.a, c.b, c.start_class, c.period), c.same) << c.name;
}

TEST_F(FacetRoads, TheRetryBoxWidensByATenthAndKeepsToTheSurfacesParameterSpace)
{
    const struct {
        const char* name;
        node* surface;
        interval u, v;
        interval want_u, want_v;
    } cases[] = {
        {"a plane grows a tenth each way", reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector)),
         {0, 1}, {0, 2}, {-0.1, 1.1}, {-0.2, 2.2}},
        {"a sphere's whole turn stays the natural interval, its poles stay",
         reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector)),
         {0, two_pi}, {-1, 1}, {0, two_pi}, {-std::numbers::pi / 2, std::numbers::pi / 2}},
        {"a cylinder's part turn grows, its length grows",
         reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector)),
         {1, 2}, {0, 1}, {0.9, 2.1}, {-0.1, 1.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fct_net* n = FCT_new_net();
        node* face = face_on(c.surface, n, c.u, c.v);
        interval u{}, v{};
        FCT_expand_net_box(&u, &v, face, nullptr, -1);
        EXPECT_NEAR(u.low, c.want_u.low, 1e-12);
        EXPECT_NEAR(u.high, c.want_u.high, 1e-12);
        EXPECT_NEAR(v.low, c.want_v.low, 1e-12);
        EXPECT_NEAR(v.high, c.want_v.high, 1e-12);
    }
}

TEST_F(FacetRoads, AKnotOutsideThePeriodicBoxIsMovedToTheNearestImageAndTakenIn)
{
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    fct_net* n = FCT_new_net();
    n->u_period = two_pi;
    node* face = face_on(cylinder, n, {1, 2}, {0, 1});
    auto* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    thread->fin_count = 1;
    fct_knot* knot = FCT_create_knot(thread, nullptr);
    knot->evals[0].fvec = planar(2.5 + 3 * two_pi, 1.5);
    interval u{}, v{};
    FCT_expand_net_box(&u, &v, face, knot, 0);
    EXPECT_NEAR(knot->evals[0].fvec.u, 2.5, 1e-12) << "moved by whole periods, and kept";
    EXPECT_NEAR(u.low, 1 - 0.15, 1e-12) << "the box took in u = 2.5 before widening";
    EXPECT_NEAR(u.high, 2.5 + 0.15, 1e-12);
    EXPECT_NEAR(v.high, 1.5 + 0.15, 1e-12);
}

TEST_F(FacetRoads, NeighboursCountDistinctWaitingNetsAndLeavingDecrementsEachOnce)
{
    // Face A shares edge e1 with B and edge e2 with B again and with C
    // (three fins on e2); D has no net.
    auto* e1 = node_of<EDGE_s>(EDGE_nt);
    auto* e2 = node_of<EDGE_s>(EDGE_nt);
    HALFEDGE_s *a1, *b1, *a2, *b2, *c2;
    node* a = face_on_edge(e1, &a1);
    // A's loop gets a second halfedge on e2.
    a2 = node_of<HALFEDGE_s>(HALFEDGE_nt);
    a2->loop = a1->loop;
    a2->edge = e2;
    a2->sense = '+';
    a1->forward = a1->backward = a2;
    a2->forward = a2->backward = a1;
    node* b = face_on_edge(e1, &b1);
    face_on_edge(e2, &b2);
    face_on_edge(e2, &c2);
    fct_net* na = FCT_new_net();
    fct_net* nb = FCT_new_net();
    fct_net* nc = FCT_new_net();
    thread_on(e1, {{a1, na}, {b1, nb}});
    thread_on(e2, {{a2, na}, {b2, nb}, {c2, nc}});

    FCT_count_neighbours(a, na);
    EXPECT_EQ(na->neighbours, 2) << "B counts once although it shares two threads";
    EXPECT_EQ(na->total_neighbours, 2);
    FCT_count_neighbours(b, nb);
    EXPECT_EQ(nb->neighbours, 1);
    nc->neighbours = 1;
    FCT_leave_neighbours(a, na);
    EXPECT_EQ(nb->neighbours, 0);
    EXPECT_EQ(nc->neighbours, 0);
    EXPECT_EQ(na->neighbours, 2) << "leaving does not touch the face's own count";
}

// A failure of another module inside the trapped per-face stage is reported
// again as a resignal from the faceter and reaches the caller; nothing of
// the trap stays on the handler stack.
TEST_F(FacetRoads, AFaultOfAnotherModuleInsideTheFaceTrapTravelsOnAsAResignal)
{
    fct_net* n = FCT_new_net();
    node* face = face_on(reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector)),
                         n, {0, 1}, {0, 1});
    ERR_record caught;
    bool unwound = false;
    {
        // A failure of the surface module at the road's first step.
        const forced_failure failure([] { return true; }, "QSU");
        unwound = ERR_protect(
            [&] {
                FCT__trapped_facets_of_face(face);
                return false;
            },
            [&](const ERR_record& r) {
                caught = r;
                return true;
            });
    }
    ASSERT_TRUE(unwound);
    EXPECT_EQ(caught.error_class, ERR_resignal);
    EXPECT_STREQ(caught.module, "FCT");
    EXPECT_STREQ(caught.routine, "FCT__facets_of_face");
    EXPECT_EQ(caught.code, forced_failure::code) << "the original failure's code travels with it";
    EXPECT_TRUE(ERR_handler_stack_empty());
}

// A face whose loops carry no edge has no threads to imprint: the face road
// warns with the face named by the node escapes of the kernel's own texts
// (turned into names where a text is kept for a user).
TEST_F(FacetRoads, AFaceWithoutThreadsIsReportedInTheRoadsOwnText)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    auto* face = node_of<FACE_s>(FACE_nt);
    face->surface = plane;
    face->sense = '+';
    node* f = reinterpret_cast<node*>(face);
    ASSERT_TRUE(FCT__make_face_net(f, {0, 1}, {0, 1}, false));
    report_capture capture;
    FCT__facets_of_face(f);
    int seen = 0;
    for (const captured_report& r : capture.all())
        if (r.format.rfind("No threads on face", 0) == 0) {
            ++seen;
            EXPECT_EQ(r.format, "No threads on face $=node");
            EXPECT_EQ(r.error_class, ERR_warning);
            EXPECT_EQ(r.routine, "FCT__facets_of_face");
        }
    EXPECT_EQ(seen, 1);
    FCT_free_net(f, nullptr);
}

// Faceting one face on its own for the mass properties asks for the face's
// parameter box first and leaves it cached on the face.
TEST_F(FacetRoads, AFaceFacetedOnItsOwnKeepsItsParameterBoxCached)
{
    const double corners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    node* sheet = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false, false, false, false, false, 3, '+', DS_temporary));
    auto* face = node_of<FACE_s>(FACE_nt);
    face->surface = sheet;
    face->sense = '+';
    face->type = '?';
    face->u_int = face->v_int = null_interval;
    node* f = reinterpret_cast<node*>(face);
    interval u{}, v{};
    ASSERT_EQ(QTP_parameter_box(&u, &v, f, 0, nullptr), 1) << "the face has a parameter box to cache";
    ASSERT_EQ(face->type, '?');
    FCT_facet_face_with_tolerance(f, 0.01);
    EXPECT_NE(face->type, '?');
    EXPECT_EQ(face->u_int.low, u.low);
    EXPECT_EQ(face->v_int.high, v.high);
    FCT_free_net(f, nullptr);
}

// A spike of an edge thread carries the fins of the other faces of a cusp;
// the edge thread may have become null. The faces on a spike are the face's
// neighbours whether or not the spike carries the face's own halfedge.
TEST_F(FacetRoads, NeighboursAcrossASpikeAreCountedAndLeft)
{
    struct roads_spike_case {
        const char* name;
        int thread_type;
        bool at_start;          // the spike is the thread's backward one (spike A of a '+' halfedge)
        bool carries_own_fin;   // the spike also holds the face's halfedge
        int neighbours;
    };
    const roads_spike_case cases[] = {
        {"a null thread's spike at its start", FCT_thread_null, true, false, 1},
        {"a null thread's spike at its end", FCT_thread_null, false, false, 1},
        {"an edge thread's spike that carries the face", FCT_thread_edge, true, true, 2},
        {"an edge thread's spike beside the face", FCT_thread_edge, false, false, 2},
    };
    for (const auto& c : cases) {
        auto* e = node_of<EDGE_s>(EDGE_nt);
        HALFEDGE_s *a1, *b1, *c1;
        node* a = face_on_edge(e, &a1);
        face_on_edge(e, &b1);
        face_on_edge(e, &c1);
        fct_net* na = FCT_new_net();
        fct_net* nb = FCT_new_net();
        fct_net* nc = FCT_new_net();
        fct_thread* thread = thread_on(e, {{a1, na}, {b1, nb}});
        thread->type = c.thread_type;
        auto* spike = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(2), 2, nullptr));
        spike->type = FCT_thread_spike;
        spike->fin_count = c.carries_own_fin ? 2 : 1;
        spike->fins[0].halfedge = reinterpret_cast<node*>(c1);
        spike->fins[0].net = nc;
        if (c.carries_own_fin) {
            spike->fins[1].halfedge = reinterpret_cast<node*>(a1);
            spike->fins[1].net = na;
        }
        (c.at_start ? thread->backward_spike : thread->forward_spike) = spike;

        FCT_count_neighbours(a, na);
        EXPECT_EQ(na->neighbours, c.neighbours) << c.name;
        nc->neighbours = 1;
        FCT_leave_neighbours(a, na);
        EXPECT_EQ(nc->neighbours, 0) << c.name << ": the face on the spike is left";
        DS_detach_ephemeral(thread);
    }
}

}  // namespace
