// Where an interval attaches at its end vertices, and intervals condensed
// or forced along an edge, on the cube's bottom face.
#include "tests/kernel/intersect/imp_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Half the cube's 10 mm edge, in metres, so points built from it fall halfway along an edge or at
// the face centre, clear of every corner.
constexpr double mid = 0.005;

class ImpAttach : public ImpCube {
protected:
    // Builds the interval without running face/curve intersection: both ends share one line, the
    // lower at parameter 0 and the upper at the segment's length. Its face stays unset and it is
    // not chained on one. Naming a vertex here does not enter the end in that vertex's chain, so
    // tests that need a chain build it themselves.
    static IFA_i* interval(vector a, vector b, VERTEX_s* va, VERTEX_s* vb, IFA_interval_type type)
    {
        piece p = segment(a, b);
        IFA_i* i = IFA_new_interval();
        i->type = type;
        i->curve = p.curve;
        i->lower = IFA_new_ecvec(nullptr, va, nullptr, &p.start, IFA_start_curve, IFA_unusable);
        i->upper = IFA_new_ecvec(nullptr, vb, nullptr, &p.end, IFA_end_curve, IFA_unusable);
        i->lower->interval = i->upper->interval = i;
        return i;
    }

    // Stands in for IMP_start_context when a test calls a single step directly: ok is set and the
    // four lists exist, with the face and four vertices entered. Everything else is zeroed, the
    // list of degenerate edges included, so a test that needs that list must set it after this
    // call.
    void plain_context()
    {
        context = IMP_context_t{};
        context.ok = 1;
        context.faces = LIS_create(LIS_pointer_type, LIS_temporary);
        context.edges = LIS_create(LIS_pointer_type, LIS_temporary);
        context.intervals = LIS_create(LIS_pointer_type, LIS_temporary);
        context.vertices = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_insert_entries(context.faces, &bottom, NULL_INT, 1, LIS_insert_mode);
        for (int v : {0, 1, 2, 3}) {
            VERTEX_s* w = vertex(v);
            LIS_insert_entries(context.vertices, &w, NULL_INT, 1, LIS_insert_mode);
        }
    }

    static double dist(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
};

TEST_F(ImpAttach, interval_at_an_isolated_vertex_attaches_to_its_loop)
{
    plain_context();
    VERTEX_s* v = IMP__make_isolated_vertex(&context, {mid, mid, 0}, 0.0, false);
    ASSERT_NE(v, nullptr);
    IFA_i* i = interval({mid, mid, 0}, {0.008, mid, 0}, v, nullptr, IFA_in_face);
    bool dropped = false;
    // The vertex sits alone in its loop, so there is no sector to choose: the loop's one halfedge
    // is the answer.
    EXPECT_EQ(IMP__find_halfedge(&dropped, &context, 0, i), v->halfedge->loop->halfedge);
    EXPECT_FALSE(dropped);
    expect_sound();
}

TEST_F(ImpAttach, at_a_spur_root_the_interval_goes_into_the_sector_it_leaves_into)
{
    // A spur up from (mid, 0), then a piece from its root towards (0.008,
    // 0.003): between the spur and the bottom edge towards corner 1.
    piece spur = segment({mid, -0.005, 0}, {mid, mid, 0});
    // The piece starts 5 mm outside the face, so only its part from (5, 0) to (5, 5) mm is inside,
    // giving one interval.
    ASSERT_EQ(intersect(bottom, spur).size(), 1u);
    // Imprinting splits the bottom edge at (5, 0) mm; the second intersection relies on that new
    // vertex for its lower end.
    ASSERT_EQ(imprint(bottom), 0);
    EDGE_s* spur_edge = reinterpret_cast<EDGE_s*>(LIS_pointer_at(made_edges, 1));
    ASSERT_NE(spur_edge, nullptr);

    piece p = segment({mid, 0, 0}, {0.008, 0.003, 0});
    const std::vector<IFA_i*> got = intersect(bottom, p);
    ASSERT_EQ(got.size(), 1u);
    IFA_i* i = got[0];
    ASSERT_NE(i->lower->vertex, nullptr);
    // Only the opening steps of imprint() run here, so the halfedge is looked up before this
    // second interval has changed the face.
    IMP_update_face_intervals(bottom);
    IMP_attach_face_ecvecs(bottom);
    int answer = 0;
    ASSERT_TRUE(IMP_start_context(&answer, &context, bottom, 0, 0, degenerate, touched));
    bool dropped = false;
    HALFEDGE_s* h = IMP__find_halfedge(&dropped, &context, 0, i);
    ASSERT_NE(h, nullptr);
    // The sector between h and the fin after it is bounded by the spur and
    // the edge towards corner 1.
    std::vector<EDGE_s*> sides = {h->edge, h->forward->edge};
    // Either side of the sector may come first, so the spur is looked for in both places.
    EXPECT_NE(std::find(sides.begin(), sides.end(), spur_edge), sides.end());
    EDGE_s* other = sides[0] == spur_edge ? sides[1] : sides[0];
    const VERTEX_s* far = other->halfedge->vertex == i->lower->vertex ? other->halfedge->other->vertex
                                                                       : other->halfedge->vertex;
    // Of the two bottom pieces at the root, one ends at x = 0 and the other at x = 10 mm.
    // Requiring more than 6 mm accepts only the second, which bounds the sector holding the 45
    // degree direction.
    EXPECT_GT(far->point->pvec.x, mid + 1e-3);
    EXPECT_NEAR(far->point->pvec.y, 0.0, 1e-12);
    IMP_finish_context(&context);
}

TEST_F(ImpAttach, too_short_interval_at_one_vertex_becomes_a_point_there)
{
    plain_context();
    const vector at = vertex(0)->point->pvec;
    IFA_i* i = interval(at, {at.x + 1e-9, at.y, at.z}, vertex(0), vertex(0), IFA_in_face);
    EXPECT_TRUE(IMP__intl_too_short(i, 1.0));
    // False comes back even though the collapse succeeds, so the outcome is read from the type and
    // the result.
    EXPECT_FALSE(IMP__condense_intl(&context, i));
    EXPECT_EQ(i->type, IFA_point);
    EXPECT_EQ(i->result, N(vertex(0)));
    EXPECT_LE(dist(vertex(0)->point->pvec, at), 0.5 * RES_linear());
    EXPECT_NE(IMP__vertex_ecvecs(vertex(0)), nullptr);
}

// Condensing at a vertex whose chain already holds the end keeps every end
// chained there, those after it included.
TEST_F(ImpAttach, condensing_at_one_vertex_keeps_the_ends_chained_after_it)
{
    plain_context();
    const vector at = vertex(0)->point->pvec;
    IFA_i* i = interval(at, {at.x + 1e-9, at.y, at.z}, vertex(0), vertex(0), IFA_in_face);
    IFA_i* other = interval(at, {at.x, at.y + 0.005, at.z}, vertex(0), nullptr, IFA_in_face);
    // The interval's own ends are placed at the head and tail with a foreign end between them. If
    // chaining the head again reset its link, both ends behind it would be lost.
    for (IFA_e* e : {i->upper, other->lower, i->lower}) IMP__chain_end_at_vertex(vertex(0), e);
    EXPECT_FALSE(IMP__condense_intl(&context, i));
    std::vector<IFA_e*> chained;
    // The limit of ten ends the walk should the chain ever loop back on itself.
    for (IFA_e* e = IMP__vertex_ecvecs(vertex(0)); e != nullptr && chained.size() < 10; e = e->next_at_vertex)
        chained.push_back(e);
    EXPECT_EQ(chained, (std::vector<IFA_e*>{i->upper, other->lower, i->lower}));
}

TEST_F(ImpAttach, an_end_moved_to_another_vertex_leaves_its_old_chain_whole)
{
    plain_context();
    const vector at = vertex(0)->point->pvec;
    const auto chain_at = [](VERTEX_s* v) {
        std::vector<IFA_e*> out;
        for (IFA_e* e = IMP__vertex_ecvecs(v); e != nullptr && out.size() < 10; e = e->next_at_vertex) out.push_back(e);
        return out;
    };
    // Ends a, b, c chained at vertex 0; one of them moves to vertex 1.
    for (int moved = 0; moved < 3; ++moved) {
        SCOPED_TRACE(moved);
        IFA_i* i = interval(at, {at.x + 0.001, at.y, at.z}, vertex(0), nullptr, IFA_in_face);
        IFA_i* j = interval(at, {at.x, at.y + 0.001, at.z}, vertex(0), nullptr, IFA_in_face);
        IFA_i* k = interval(at, {at.x, at.y, at.z + 0.001}, vertex(0), nullptr, IFA_in_face);
        std::vector<IFA_e*> ends = {i->lower, j->lower, k->lower};
        for (IFA_e* e : ends) IMP__chain_end_at_vertex(vertex(0), e);
        ASSERT_EQ(chain_at(vertex(0)), ends);
        IFA_e* end = ends[moved];
        // An end has a single next_at_vertex link, so it has to leave the old chain before joining
        // the new one. With the middle end moved, the first must then link straight to the third.
        IMP__chain_end_at_vertex(vertex(1), end);
        ends.erase(ends.begin() + moved);
        EXPECT_EQ(chain_at(vertex(0)), ends) << "the ends left at vertex 0";
        EXPECT_EQ(chain_at(vertex(1)), std::vector<IFA_e*>{end});
        EXPECT_EQ(end->vertex, vertex(1));
        // Both chains are emptied so that the next round starts clean; leftovers would fail the
        // check of the starting chain.
        IMP__unchain_end(vertex(1), end);
        for (IFA_e* e : ends) IMP__unchain_end(vertex(0), e);
    }
}

TEST_F(ImpAttach, interval_imprinted_as_an_edge_collapses_onto_its_primary_vertex)
{
    piece p = segment({mid, -0.005, 0}, {mid, 0.015, 0});
    const std::vector<IFA_i*> got = intersect(bottom, p);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(imprint(bottom), 0);
    IFA_i* i = got[0];
    auto* edge = reinterpret_cast<EDGE_s*>(i->result);
    ASSERT_NE(edge, nullptr);
    // The vertex of the edge's own halfedge is the one that survives; the vertex of the opposite
    // halfedge is absorbed.
    VERTEX_s* p_vertex = edge->halfedge->vertex;
    VERTEX_s* q_vertex = edge->halfedge->other->vertex;
    // A tolerant far vertex, so that the primary one must grow to hold it.
    ASSERT_EQ(MOD_set_vertex_tol(q_vertex, 1e-4), MOD_tol_done);
    // Copied before condensing, so the later distance check does not depend on what becomes of the
    // absorbed vertex.
    const vector q_point = q_vertex->point->pvec;
    plain_context();
    // The fresh context has no such list, and the collapsed edge is expected to be recorded in it.
    context.degenerate_edges = degenerate;
    EXPECT_FALSE(IMP__condense_intl(&context, i));
    EXPECT_EQ(i->result, N(p_vertex));
    EXPECT_EQ(i->lower->vertex, p_vertex);
    EXPECT_EQ(i->upper->vertex, p_vertex);
    EXPECT_NE(LIS_index_of_entry(degenerate, 1, &edge), NULL_INT);
    // The primary vertex's ball now holds the other vertex's point.
    EXPECT_LE(dist(p_vertex->point->pvec, q_point) + 1e-4, IMP__vertex_tol(p_vertex) * (1 + 1e-9));
}

TEST_F(ImpAttach, in_face_interval_on_an_edge_within_tolerance_is_forced_along_it)
{
    EDGE_s* e = edge_between(0, 1);
    IFA_i* i = interval({1e-9, 2e-9, 0}, {0.01 - 1e-9, 2e-9, 0}, nullptr, nullptr, IFA_in_face);
    // Each end lies about 2.2e-9 from its corner (1e-9 along, 2e-9 across), well inside this
    // tolerance.
    i->lower->tolerance = i->upper->tolerance = 1e-8;
    i->curve_tolerance = 1e-8;
    ASSERT_TRUE(IMP__coerce_coi_intl_to_edge(i, e));
    EXPECT_EQ(i->type, IFA_on_edge);
    EXPECT_EQ(i->lower->type, IFA_coincident);
    EXPECT_EQ(i->upper->type, IFA_coincident);
    EXPECT_EQ(i->lower->halfedge, e->halfedge);
    const VERTEX_s* ends[2] = {i->lower->vertex, i->upper->vertex};
    // The pair is checked in either order first; the next check then fixes which vertex the lower
    // end takes.
    EXPECT_TRUE((ends[0] == vertex(0) && ends[1] == vertex(1)) || (ends[0] == vertex(1) && ends[1] == vertex(0)));
    EXPECT_EQ(i->lower->vertex, vertex(0)) << "the lower end is at x = 0";
    // A piece across the face is not.
    IFA_i* across = interval({mid, 0, 0}, {mid, 0.01, 0}, nullptr, nullptr, IFA_in_face);
    // It touches the edge at its lower end only and leaves at a right angle, so it is refused and
    // its type stays as it was.
    EXPECT_FALSE(IMP__coerce_coi_intl_to_edge(across, e));
    EXPECT_EQ(across->type, IFA_in_face);
}

}  // namespace
