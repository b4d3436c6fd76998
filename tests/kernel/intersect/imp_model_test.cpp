// One imprint into the bottom face of the cube, run step by step: a line
// across it, a circle inside it, a segment ending inside it, and a point.
// The body check passes after every case.
#include "tests/kernel/intersect/imp_fixture.h"

namespace {

using ImpModel = ImpCube;

constexpr double mid = 0.005;

TEST_F(ImpModel, line_across_the_face_splits_two_edges_and_cuts_the_face_in_two)
{
    piece p = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    const std::vector<IFA_i*> intervals = intersect(bottom, p);
    ASSERT_EQ(intervals.size(), 1u);
    const counts before = count();
    ASSERT_EQ(imprint(bottom), 0);
    expect_sound();
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces + 1);
    EXPECT_EQ(after.edges, before.edges + 3);
    EXPECT_EQ(after.vertices, before.vertices + 2);
    IFA_i* i = intervals[0];
    ASSERT_NE(i->result, nullptr);
    ASSERT_EQ(DS_node_type(i->result), EDGE_nt);
    auto* edge = reinterpret_cast<EDGE_s*>(i->result);
    // The result sense names the fin that runs with the interval.
    const HALFEDGE_s* with = i->result_sense == '+' ? edge->halfedge : edge->halfedge->other;
    EXPECT_NEAR(with->vertex->point->pvec.y, i->upper->curve_cvec.pvec.y, 1e-9);
    // Both faces on the split have four edges.
    EXPECT_EQ(loop_length(edge->halfedge->loop), 4);
    EXPECT_EQ(loop_length(edge->halfedge->other->loop), 4);
    EXPECT_NE(edge->halfedge->loop->face, edge->halfedge->other->loop->face);
    for (const HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
        EXPECT_NEAR(h->vertex->point->pvec.x, mid, 1e-12);
        EXPECT_EQ(h->vertex->point->pvec.z, 0.0);
    }
}

TEST_F(ImpModel, circle_inside_the_face_makes_a_ring_edge_and_a_disc_face)
{
    piece p = full_circle({mid, mid, 0}, 0.0025);
    const std::vector<IFA_i*> intervals = intersect(bottom, p);
    ASSERT_EQ(intervals.size(), 1u);
    const counts before = count();
    ASSERT_EQ(imprint(bottom), 0);
    expect_sound();
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces + 1);
    EXPECT_EQ(after.edges, before.edges + 1);
    EXPECT_EQ(after.vertices, before.vertices);
    auto* edge = reinterpret_cast<EDGE_s*>(intervals[0]->result);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->halfedge->vertex, nullptr);
    // One side is a disc face of one loop, the other holds the square
    // boundary and the hole; the '+' fin (fin side 0) bounds the new face.
    const FACE_s* plus_face = edge->halfedge->loop->face;
    const FACE_s* minus_face = edge->halfedge->other->loop->face;
    ASSERT_NE(plus_face, minus_face);
    EXPECT_NE(plus_face, bottom);
    EXPECT_EQ(minus_face, bottom);
    const FACE_s* disc = plus_face->loop->next == nullptr ? plus_face : minus_face;
    const FACE_s* holed = disc == plus_face ? minus_face : plus_face;
    EXPECT_EQ(disc->loop->next, nullptr);
    ASSERT_NE(holed->loop->next, nullptr);
    EXPECT_EQ(holed->loop->next->next, nullptr);
    EXPECT_EQ(disc->loop->halfedge->edge, edge);
}

// The spur case with the given tolerance on the free end; whether the tip
// vertex became tolerant. Run outward the segment starts on the bottom
// edge and ends inside; run inward it starts inside, so the spur grows from
// the upper end of its interval.
class ImpSpur : public ImpCube {
protected:
    void run(double end_tolerance, bool tolerant_tip, bool inward = false)
    {
        const vector on_edge{mid, -0.005, 0}, inside{mid, mid, 0};
        piece p = inward ? segment(inside, on_edge) : segment(on_edge, inside);
        const std::vector<IFA_i*> intervals = intersect(bottom, p);
        ASSERT_EQ(intervals.size(), 1u);
        IFA_i* i = intervals[0];
        ASSERT_EQ(i->type, IFA_in_face);
        IFA_e* rooted = inward ? i->upper : i->lower;
        IFA_e* free_end = inward ? i->lower : i->upper;
        ASSERT_NE(rooted->halfedge, nullptr);
        free_end->tolerance = end_tolerance;
        const counts before = count();
        ASSERT_EQ(imprint(bottom), 0);
        expect_sound();
        const counts after = count();
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_EQ(after.edges, before.edges + 2);
        EXPECT_EQ(after.vertices, before.vertices + 2);
        ASSERT_NE(free_end->vertex, nullptr);
        EXPECT_NEAR(free_end->vertex->point->pvec.y, mid, 1e-12);
        EXPECT_EQ(IFA__is_set(free_end->vertex->tolerance), tolerant_tip);
        ASSERT_NE(i->result, nullptr);
        EXPECT_EQ(DS_node_type(i->result), EDGE_nt);
        // The edge runs along its curve, from the interval's lower end to
        // its upper one, and the result sense says so.
        auto* edge = reinterpret_cast<EDGE_s*>(i->result);
        ASSERT_NE(edge->halfedge, nullptr);
        EXPECT_EQ(edge->halfedge->other->vertex, i->lower->vertex);
        EXPECT_EQ(edge->halfedge->vertex, i->upper->vertex);
        EXPECT_EQ(i->result_sense, '+');
    }
};

TEST_F(ImpSpur, segment_ending_inside_makes_a_spur_with_an_exact_tip) { run(NULL_DOUBLE, false); }

TEST_F(ImpSpur, segment_starting_inside_makes_a_spur_that_runs_along_its_curve) { run(NULL_DOUBLE, false, true); }

TEST_F(ImpSpur, spur_tip_takes_an_end_tolerance_above_half_the_resolution) { run(1e-5, true); }

TEST_F(ImpModel, point_interval_with_ends_a_nanometre_apart_becomes_one_exact_isolated_vertex)
{
    piece p = segment({mid, 0.001, 0}, {mid, 0.009, 0});
    IFA_i* i = point_interval(bottom, p.curve, {mid, mid, 0}, {mid, mid + 1e-9, 0});
    const counts before = count();
    ASSERT_EQ(imprint(bottom), 0);
    expect_sound();
    const counts after = count();
    EXPECT_EQ(after.vertices, before.vertices + 1);
    EXPECT_EQ(after.loops, before.loops + 1);
    ASSERT_NE(i->result, nullptr);
    ASSERT_EQ(DS_node_type(i->result), VERTEX_nt);
    auto* v = reinterpret_cast<VERTEX_s*>(i->result);
    EXPECT_EQ(v->tolerance, NULL_DOUBLE);
    EXPECT_NEAR(v->point->pvec.y, mid, 1e-12);
    EXPECT_EQ(i->lower->vertex, v);
    EXPECT_EQ(i->upper->vertex, v);
    EXPECT_EQ(v->halfedge->loop->face, bottom);
}

TEST_F(ImpModel, face_without_intervals_or_imprinted_before_is_left_alone)
{
    EXPECT_EQ(imprint(bottom), 0);
    piece p = full_circle({mid, mid, 0}, 0.0025);
    intersect(bottom, p);
    IFA__face_chain(bottom, false)->flag = 1;
    int answer = -1;
    EXPECT_FALSE(IMP_start_context(&answer, &context, bottom, 0, 0, nullptr, nullptr));
    EXPECT_EQ(answer, 2);
}

}  // namespace

namespace {

// Two spurs from corner 0 along one line to vertices a nanometre apart: a
// point interval between the two tips zips the spurs into one.
TEST_F(ImpModel, point_interval_between_the_tips_of_two_coincident_spurs_zips_them)
{
    const vector c = vertex(0)->point->pvec;
    const vector d = {std::sqrt(0.5), std::sqrt(0.5), 0};
    const vector a = c + 0.003 * d, b = c + (0.003 + 1e-9) * d;
    HALFEDGE_s* at_c = nullptr;
    for (HALFEDGE_s* h = bottom->loop->halfedge;; h = h->forward) {
        if (h->vertex == vertex(0)) {
            at_c = h;
            break;
        }
        if (h->forward == bottom->loop->halfedge) break;
    }
    ASSERT_NE(at_c, nullptr);
    auto spur = [&](HALFEDGE_s* from, vector tip) {
        VERTEX_s* v = EUL_make_edge_vertex(from);
        EXPECT_EQ(MOD_attach_geometry(N(v), N(EUL_create_point(tip, DS_permanent)), 0), 1);
        EXPECT_EQ(MOD_attach_geometry(N(v->halfedge->edge), N(GDS_create_line(c, d, DS_permanent)), 0), 1);
        return v;
    };
    VERTEX_s* va = spur(at_c, a);
    // The second spur right after the first one's fin back to the corner.
    HALFEDGE_s* back = va->halfedge->forward;
    ASSERT_EQ(back->vertex, vertex(0));
    VERTEX_s* vb = spur(back, b);
    expect_sound();
    const counts before = count();

    piece p = segment(c, c + 0.01 * d);
    IFA_i* i = point_interval(bottom, p.curve, a, b);
    i->lower->vertex = va;
    i->upper->vertex = vb;
    ASSERT_EQ(imprint(bottom), 0);
    expect_sound();
    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 1);
    EXPECT_EQ(after.vertices, before.vertices - 1);
    ASSERT_NE(i->result, nullptr);
    EXPECT_EQ(DS_node_type(i->result), VERTEX_nt);
}

}  // namespace
