// Knots of threads: linking, deleting, and the hand-over of an end knot's
// location to the end knot of the next thread round a model loop.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"

#include <string>
#include <vector>

namespace {

using namespace net_test;

// A face with one triangular loop of model halfedges h0, h1, h2 (h_i runs
// from V_i to V_i+1), each edge with a second halfedge outside any loop, and
// a thread on every edge with three knots.
class Knots : public FacetNet {
protected:
    // The model is wired by hand in dependency order: topology first, then the loop ring, and the
    // threads last. A thread takes its fin entries from the halfedges that have a loop, so threads
    // made before the loop pointers were set would find none.
    void SetUp() override
    {
        FacetNet::SetUp();
        face = make<FACE_s>(FACE_nt);
        loop = make<LOOP_s>(LOOP_nt);
        face->loop = loop;
        loop->face = face;
        for (int i = 0; i < 3; ++i) vertices[i] = make<VERTEX_s>(VERTEX_nt);
        for (int i = 0; i < 3; ++i) {
            edges[i] = make<EDGE_s>(EDGE_nt);
            fins[i] = make<HALFEDGE_s>(HALFEDGE_nt);
            outside[i] = make<HALFEDGE_s>(HALFEDGE_nt);
            fins[i]->loop = loop;
            // Both halfedges share the edge, but only fins[i] gets a loop, which is why each
            // thread ends up with one fin entry and not two.
            fins[i]->edge = outside[i]->edge = edges[i];
            fins[i]->sense = '+';
            outside[i]->sense = '-';
            // A halfedge's vertex is the one it ends at. Fin 2 gets vertices[(2 + 1) % 3], which
            // is V0, closing the triangle, while its partner runs the other way and ends at V2.
            fins[i]->vertex = vertices[(i + 1) % 3];
            outside[i]->vertex = vertices[i];
            fins[i]->other = outside[i];
            outside[i]->other = fins[i];
            edges[i]->halfedge = fins[i];
        }
        // This needs a second pass because fin 0 links to fins 1 and 2, which do not exist until
        // the first pass is over.
        for (int i = 0; i < 3; ++i) {
            fins[i]->forward = fins[(i + 1) % 3];
            // Adding 2 modulo 3 steps back by one without going negative: fin 0 gets fin 2, fin 1
            // gets fin 0.
            fins[i]->backward = fins[(i + 2) % 3];
        }
        loop->halfedge = fins[0];
        for (int i = 0; i < 3; ++i) {
            threads[i] = FCT_make_edge_thread(reinterpret_cast<node*>(edges[i]));
            // Three is the smallest count that gives a thread two distinct end knots and a middle
            // knot that is neither.
            for (int k = 0; k < 3; ++k) FCT_create_knot(threads[i], nullptr);
        }
    }

    // Every (thread, knot, fin) location that is not the fresh "outside".
    std::vector<std::pair<int, fct_knot*>> located() const
    {
        // Entries come out by thread index, then in knot order along the thread, so the tests can
        // compare them by position. Only evals[0] is read, as these threads have a single fin.
        std::vector<std::pair<int, fct_knot*>> out;
        for (int i = 0; i < 3; ++i)
            for (fct_knot* k = threads[i]->first_knot; k != nullptr; k = k->next)
                if (k->evals[0].where != FCT_outside_facet) out.emplace_back(i, k);
        return out;
    }

    FACE_s* face = nullptr;
    LOOP_s* loop = nullptr;
    VERTEX_s* vertices[3] = {};
    EDGE_s* edges[3] = {};
    HALFEDGE_s* fins[3] = {};
    HALFEDGE_s* outside[3] = {};
    fct_thread* threads[3] = {};
};

TEST_F(Knots, an_edge_thread_has_one_fin_entry_per_halfedge_in_a_loop)
{
    EXPECT_EQ(threads[0]->fin_count, 1);
    EXPECT_EQ(threads[0]->fins[0].halfedge, reinterpret_cast<node*>(fins[0]));
    EXPECT_TRUE(threads[0]->fins[0].same_sense);
    EXPECT_EQ(threads[0]->fins[0].const_parm, FCT_neither_parm);
    EXPECT_TRUE(interval_is_null(threads[0]->fins[0].p_box[0]));
    EXPECT_EQ(DS_find_ephemeral(edges[0], FCT_thread_eph), threads[0]);
    // An edge with no halfedge in a loop still has room for one entry.
    auto* wire = make<EDGE_s>(EDGE_nt);
    auto* lone = make<HALFEDGE_s>(HALFEDGE_nt);
    wire->halfedge = lone;
    lone->edge = wire;
    fct_thread* t = FCT_make_edge_thread(reinterpret_cast<node*>(wire));
    // The edge does have a halfedge, but its loop was never set, so it is not counted.
    EXPECT_EQ(t->fin_count, 0);
}

TEST_F(Knots, knots_link_first_last_after_a_middle_knot_and_unlink)
{
    fct_thread* t = threads[0];
    EXPECT_EQ(t->n_knots, 3);
    fct_knot* first = t->first_knot;
    fct_knot* middle = first->next;
    fct_knot* last = t->last_knot;
    // Passing a knot inserts the new one directly after it. Here that is between first and middle,
    // so both ends of the list must stay as they were.
    fct_knot* added = FCT_create_knot(t, first);
    EXPECT_EQ(first->next, added);
    EXPECT_EQ(added->next, middle);
    EXPECT_EQ(middle->prev, added);
    EXPECT_EQ(t->first_knot, first);
    EXPECT_EQ(t->last_knot, last);
    EXPECT_EQ(t->n_knots, 4);
    // A fresh knot carries "not set" values throughout: no point index, outside any facet, and
    // null parameters.
    EXPECT_EQ(added->point_index, -1);
    EXPECT_EQ(added->evals[0].where, FCT_outside_facet);
    EXPECT_EQ(added->evals[0].fvec.singular, 'X');
    EXPECT_EQ(added->evals[0].fvec.u, NULL_DOUBLE);
    EXPECT_EQ(added->t, NULL_DOUBLE);
    // The four deletions cover the head, the tail, the head of a two-knot list and the sole knot.
    // The list goes from first, added, middle, last down to added, middle, then middle, then
    // nothing.
    FCT_delete_knot(first);
    EXPECT_EQ(t->first_knot, added);
    EXPECT_EQ(added->prev, nullptr);
    FCT_delete_knot(last);
    EXPECT_EQ(t->last_knot, middle);
    FCT_delete_knot(added);
    FCT_delete_knot(middle);
    EXPECT_EQ(t->n_knots, 0);
    EXPECT_EQ(t->first_knot, nullptr);
    EXPECT_EQ(t->last_knot, nullptr);
    // A thread that has been emptied takes knots again, and the new one must become both ends.
    fct_knot* again = FCT_create_knot(t, nullptr);
    EXPECT_EQ(t->first_knot, again);
    EXPECT_EQ(t->last_knot, again);
}

TEST_F(Knots, locating_a_threads_last_knot_copies_to_the_next_threads_end_knot_and_nowhere_else)
{
    int element = 0;
    // The last knot of thread 0 sits at V1, where h1 starts, so the first knot of thread 1 is the
    // same point and must agree with it.
    FCT_set_knot_location(threads[0]->last_knot, 0, FCT_at_vertex, &element);
    const auto found = located();
    // Exactly two entries also shows that the copy does not set off another from thread 1 to
    // thread 2. The check is an assertion because the lines below index into the result.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::make_pair(0, threads[0]->last_knot));
    EXPECT_EQ(found[1], std::make_pair(1, threads[1]->first_knot)) << "h1 starts where h0 ends";
    EXPECT_EQ(threads[1]->first_knot->evals[0].what, &element);
}

TEST_F(Knots, locating_a_threads_first_knot_copies_backward_round_the_loop)
{
    int element = 0;
    // The first knot sits at V0, the end of h2, so the match is found by walking the loop
    // backward.
    FCT_set_knot_location(threads[0]->first_knot, 0, FCT_on_edge, &element);
    const auto found = located();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1], std::make_pair(2, threads[2]->last_knot)) << "h2 ends where h0 starts";
}

TEST_F(Knots, a_middle_knot_or_a_reset_touches_only_that_knot)
{
    int element = 0;
    FCT_set_knot_location(threads[1]->first_knot->next, 0, FCT_inside_facet, &element);
    EXPECT_EQ(located().size(), 1u);
    FCT_reset_knot_location(threads[1]->first_knot->next, 0);
    EXPECT_TRUE(located().empty());
}

TEST_F(Knots, an_edge_without_vertices_hands_the_location_to_its_own_other_end)
{
    // A closed edge alone: its halfedge has no vertex.
    auto* ring_edge = make<EDGE_s>(EDGE_nt);
    auto* h = make<HALFEDGE_s>(HALFEDGE_nt);
    auto* l = make<LOOP_s>(LOOP_nt);
    ring_edge->halfedge = h;
    h->edge = ring_edge;
    h->loop = l;
    // The halfedge is its own neighbour both ways, so a step round the loop comes back to the same
    // thread, whose two end knots meet at one point.
    h->forward = h->backward = h;
    h->sense = '+';
    l->halfedge = h;
    fct_thread* t = FCT_make_edge_thread(reinterpret_cast<node*>(ring_edge));
    for (int k = 0; k < 3; ++k) FCT_create_knot(t, nullptr);
    int element = 0;
    FCT_set_knot_location(t->first_knot, 0, FCT_at_vertex, &element);
    EXPECT_EQ(t->last_knot->evals[0].where, FCT_at_vertex);
    EXPECT_EQ(t->last_knot->evals[0].what, &element);
    EXPECT_EQ(t->first_knot->next->evals[0].where, FCT_outside_facet);
}

TEST_F(Knots, a_spike_at_the_vertex_with_a_fin_on_the_halfedge_comes_first)
{
    // A spike at the head of h0 (the edge thread's forward spike), with a fin
    // entry for h0.
    auto* spike = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    spike->type = FCT_thread_spike;
    spike->fin_count = 1;
    spike->fins[0].halfedge = reinterpret_cast<node*>(fins[0]);
    spike->fins[0].same_sense = true;
    FCT_create_knot(spike, nullptr);
    FCT_create_knot(spike, nullptr);
    // Hanging the spike on thread 0 puts it between h0 and h1 at V1, so its end knot is met before
    // the first knot of thread 1.
    threads[0]->forward_spike = spike;
    int element = 0;
    FCT_set_knot_location(threads[0]->last_knot, 0, FCT_at_vertex, &element);
    EXPECT_EQ(spike->first_knot->evals[0].where, FCT_at_vertex);
    EXPECT_EQ(threads[1]->first_knot->evals[0].where, FCT_outside_facet) << "the copy goes no further";
}

TEST_F(Knots, a_null_thread_next_round_the_loop_is_passed_over_for_the_one_after)
{
    // h1's edge carries a thread of no knots of its own (a null thread): the
    // end knot met next is h2's first, two halfedges on.
    threads[1]->type = FCT_thread_null;
    int element = 0;
    FCT_set_knot_location(threads[0]->last_knot, 0, FCT_at_vertex, &element);
    EXPECT_EQ(threads[2]->first_knot->evals[0].where, FCT_at_vertex);
    EXPECT_EQ(threads[2]->first_knot->evals[0].what, &element);
    // Thread 1 still has the three knots made in SetUp, so it is the thread's type that makes the
    // walk pass it over.
    EXPECT_EQ(threads[1]->first_knot->evals[0].where, FCT_outside_facet);
    fct_knot* k = nullptr;
    int fin = -1;
    ASSERT_TRUE(FCT__adjacent_end_knot_backward(&k, &fin, reinterpret_cast<node*>(fins[2]), threads[2]));
    EXPECT_EQ(k, threads[0]->last_knot) << "backward from h2 the null thread of h1 is passed over too";
    EXPECT_EQ(fin, 0);
}

TEST_F(Knots, nothing_is_copied_when_the_thread_is_not_round_the_loop)
{
    fct_knot* k = nullptr;
    // Starting from 7 shows that the -1 below was written by the call.
    int fin = 7;
    // This record is attached to no edge, so no halfedge round h0's loop can lead to it.
    auto* stray = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    EXPECT_FALSE(FCT__adjacent_end_knot_forward(&k, &fin, reinterpret_cast<node*>(fins[0]), stray));
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(fin, -1);
}

TEST_F(Knots, freeing_a_faces_net_clears_its_marks_and_the_fin_entries_that_name_it)
{
    // The two marks bracket the net's allocations: whatever is allocated between them goes when
    // the net is freed, so the start mark must precede FCT_new_net and the end mark must follow
    // the last facet.
    node* start = DS_temp_mark();
    fct_net* face_net = FCT_new_net();
    face_net->net_start_mark = start;
    fct_facet* quad = square(face_net, 0, 0, 1, 1);
    face_net->net_end_mark = DS_temp_mark();
    DS_attach_ephemeral(face, face_net, FCT_net_eph);
    // Threads outlive the net, so their fin entries would dangle if freeing it did not clear them.
    for (fct_thread* t : threads) t->fins[0].net = face_net;
    void* kept = DS_alloc(16, 2, nullptr);  // after the net's marks
    FCT_free_net(reinterpret_cast<node*>(face), nullptr);
    EXPECT_EQ(DS_find_ephemeral(face, FCT_net_eph), nullptr);
    for (fct_thread* t : threads) EXPECT_EQ(t->fins[0].net, nullptr);
    EXPECT_FALSE(DS_validate(quad, 2)) << "the net's records went with its marks";
    EXPECT_TRUE(DS_validate(kept, 2)) << "nothing outside the marks is freed";
}

TEST_F(Knots, freeing_a_thread_detaches_it_from_its_edge)
{
    FCT_free_thread(threads[2]);
    EXPECT_EQ(DS_find_ephemeral(edges[2], FCT_thread_eph), nullptr);
    // A null thread is accepted; the test only needs the call to return.
    FCT_free_thread(nullptr);
}

TEST_F(Knots, a_strand_is_bounded_on_its_edge_curve_and_on_a_reversed_copy_when_it_runs_against_it)
{
    // The line starts at the origin with unit direction along x, so a point's parameter equals its
    // x: (3, 0, 0) lies at t = 3.
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    edges[0]->curve = line;
    fct_thread* t = threads[0];
    fct_knot* k0 = t->first_knot;
    fct_knot* k1 = k0->next;
    FCT_set_knot(k0, {1, 0, 0}, 1.0, NULL_DOUBLE);
    FCT_set_knot(k1, {3, 0, 0}, 3.0, NULL_DOUBLE);
    cvec start{}, end{};
    // Starting from true shows that the call itself clears the flag.
    bool copied = true;
    bounded_curve piece{};
    ASSERT_EQ(failure_reached([&] { piece = FCT__b_curve_of_strand(&copied, &start, &end, k0, k1); }), "");
    EXPECT_FALSE(copied);
    // The piece points at the caller's own start and end records, so these must live as long as
    // the piece is used.
    EXPECT_EQ(piece.start, &start);
    EXPECT_EQ(piece.end, &end);
    EXPECT_EQ(start.curve, line);
    EXPECT_EQ(start.t, 1.0);
    EXPECT_EQ(end.pvec, (vector{3, 0, 0}));

    // A spike whose fin runs against its halfedge: the piece lies on a
    // reversed copy, which the caller owns.
    t->type = FCT_thread_spike;
    t->fins[0].same_sense = false;
    piece = FCT__b_curve_of_strand(&copied, &start, &end, k0, k1);
    EXPECT_TRUE(copied);
    ASSERT_NE(start.curve, line);
    EXPECT_EQ(end.curve, start.curve);
    // The reversal shows on the copy alone. The edge still refers to the original line, whose
    // sense must not change.
    EXPECT_EQ(reinterpret_cast<LINE_s*>(start.curve)->sense, '-');
    EXPECT_EQ(reinterpret_cast<LINE_s*>(line)->sense, '+');
}

}  // namespace
