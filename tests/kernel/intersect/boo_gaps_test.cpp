// Imprint repair across gaps, on the geometric cube (the imprint body) and
// a second cube (the tool body) placed beside or over it: imprint edges
// whose partners are joined by a coincident tool edge are paired, gaps are
// bridged only where the conditions hold, tool edges inside their
// vertices' balls are listed as redundant, and edges a little apart are
// paired by their deviation with the tolerance it needs.
#include "kernel/intersect/boo.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "tests/kernel/model/merge_cube_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class BooGaps : public MergeCube {
protected:
    static node* N(void* p) { return static_cast<node*>(p); }

    // The tool cube, its lowest corner at `offset`, in the model partition.
    cube_nodes tool_cube(vector offset)
    {
        cube_nodes c = build_cube(false, offset);
        EXPECT_EQ(MOD_attach_to_partition(c.body, partition), 1);
        return c;
    }
    static VERTEX_s* vertex_of(const cube_nodes& c, int i) { return reinterpret_cast<VERTEX_s*>(c.vertices[i]); }
    static EDGE_s* edge_of(const cube_nodes& c, int a, int b)
    {
        for (node* n : c.edges) {
            auto* e = reinterpret_cast<EDGE_s*>(n);
            const VERTEX_s* s = e->halfedge->other->vertex;
            const VERTEX_s* t = e->halfedge->vertex;
            if ((s == vertex_of(c, a) && t == vertex_of(c, b)) || (s == vertex_of(c, b) && t == vertex_of(c, a)))
                return e;
        }
        return nullptr;
    }
    // The face of a cube all of whose vertices have coordinate `axis` at
    // its least (`high` false) or greatest value.
    static FACE_s* face_of(const cube_nodes& c, int axis, bool high)
    {
        for (node* n : c.faces) {
            auto* f = reinterpret_cast<FACE_s*>(n);
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            const double along = axis == 0 ? p->normal.x : axis == 1 ? p->normal.y : p->normal.z;
            if (std::fabs(along) < 0.5) continue;
            // The face at the high side holds the cube's vertex 7.
            const vector v7 = vertex_of(c, 7)->point->pvec;
            const double at = axis == 0 ? p->pvec.x : axis == 1 ? p->pvec.y : p->pvec.z;
            const double top = axis == 0 ? v7.x : axis == 1 ? v7.y : v7.z;
            if ((std::fabs(at - top) < 1e-9) == high) return f;
        }
        return nullptr;
    }
    // The diagonal from vertex 0 to vertex 3 of the imprint cube's bottom
    // face, splitting it in two on its plane.
    EDGE_s* bottom_diagonal()
    {
        FACE_s* bottom = face_of(cube, 2, false);
        HALFEDGE_s* at0 = fin_ending_at(bottom, vertex(0));
        HALFEDGE_s* at3 = fin_ending_at(bottom, vertex(3));
        if (at0 == nullptr || at3 == nullptr) return nullptr;
        HALFEDGE_s* made = EUL_make_edge_face(at0, at3);
        EDGE_s* e = made->edge;
        const double r = 1.0 / std::sqrt(2.0);
        EXPECT_EQ(MOD_attach_geometry(N(e), N(GDS_create_line({0, 0, 0}, {r, r, 0}, DS_permanent)), 0), MOD_done);
        FACE_s* other = made->loop->face == bottom ? made->other->loop->face : made->loop->face;
        EXPECT_EQ(MOD_attach_geometry(N(other), bottom->surface, 0), MOD_done);
        other->sense = bottom->sense;
        return e;
    }

    // The diagonal from vertex 4 to vertex 7 of the imprint cube's top
    // face, splitting it in two on its plane.
    EDGE_s* top_diagonal()
    {
        FACE_s* top = face_of(cube, 2, true);
        HALFEDGE_s* at4 = fin_ending_at(top, vertex(4));
        HALFEDGE_s* at7 = fin_ending_at(top, vertex(7));
        if (at4 == nullptr || at7 == nullptr) return nullptr;
        HALFEDGE_s* made = EUL_make_edge_face(at4, at7);
        EDGE_s* e = made->edge;
        const double r = 1.0 / std::sqrt(2.0);
        EXPECT_EQ(MOD_attach_geometry(N(e), N(GDS_create_line(vertex(4)->point->pvec, {r, r, 0}, DS_permanent)), 0),
                  MOD_done);
        FACE_s* other = made->loop->face == top ? made->other->loop->face : made->loop->face;
        EXPECT_EQ(MOD_attach_geometry(N(other), top->surface, 0), MOD_done);
        other->sense = top->sense;
        return e;
    }

    // A spur into a face of the imprint cube from the vertex where `fin`
    // ends to a new vertex at `tip`, on a line; answers the tip.
    static VERTEX_s* spur_to(HALFEDGE_s* fin, vector tip)
    {
        const vector from = fin->vertex->point->pvec;
        VERTEX_s* w = EUL_make_edge_vertex(fin);
        EXPECT_EQ(MOD_attach_geometry(N(w), N(EUL_create_point(tip, DS_permanent)), 0), MOD_done);
        const vector d = tip - from;
        const double length = std::sqrt(dot(d, d));
        LINE_s* line = GDS_create_line(from, {d.x / length, d.y / length, d.z / length}, DS_permanent);
        EXPECT_EQ(MOD_attach_geometry(N(w->halfedge->edge), N(line), 0), MOD_done);
        return w;
    }

    // The index (0 to 7) of a vertex of the imprint cube.
    int index_of(const VERTEX_s* v) const
    {
        for (int i = 0; i < 8; ++i)
            if (vertex(i) == v) return i;
        return -1;
    }

    // An interval imprinted as `edge`, from its other-fin vertex Q (lower)
    // to its primary vertex P (upper), whose segment partner runs from
    // `partner_q` to `partner_p`; its ends are chained at Q and P.
    static void imprint_with_partners(EDGE_s* edge, VERTEX_s* partner_q, VERTEX_s* partner_p)
    {
        VERTEX_s* p = edge->halfedge->vertex;
        VERTEX_s* q = edge->halfedge->other->vertex;
        IFA_i* mine = IFA_new_interval();
        mine->type = IFA_in_face;
        mine->result = N(edge);
        IFA_i* theirs = IFA_new_interval();
        theirs->type = IFA_in_face;
        IFA_s* segment = IFA_new_segment();
        segment->first = mine;
        segment->second = theirs;
        mine->segment = theirs->segment = segment;
        mine->lower = IFA_new_ecvec(nullptr, q, nullptr, nullptr, 0, 0);
        mine->upper = IFA_new_ecvec(nullptr, p, nullptr, nullptr, 0, 0);
        theirs->lower = IFA_new_ecvec(nullptr, partner_q, nullptr, nullptr, 0, 0);
        theirs->upper = IFA_new_ecvec(nullptr, partner_p, nullptr, nullptr, 0, 0);
        mine->lower->interval = mine;
        mine->upper->interval = mine;
        theirs->lower->interval = theirs;
        theirs->upper->interval = theirs;
        IMP_chain_ecvecs_at_vertex(q, mine->lower);
        IMP_chain_ecvecs_at_vertex(p, mine->upper);
    }

    // Ends chained at one vertex only, one per partner.
    static void imprint_at_one_end(VERTEX_s* at, const std::vector<VERTEX_s*>& partners)
    {
        IFA_e* previous = nullptr;
        for (VERTEX_s* partner : partners) {
            IFA_i* mine = IFA_new_interval();
            IFA_i* theirs = IFA_new_interval();
            IFA_s* segment = IFA_new_segment();
            segment->first = mine;
            segment->second = theirs;
            mine->segment = theirs->segment = segment;
            mine->lower = mine->upper = IFA_new_ecvec(nullptr, at, nullptr, nullptr, 0, 0);
            theirs->lower = theirs->upper = IFA_new_ecvec(nullptr, partner, nullptr, nullptr, 0, 0);
            mine->lower->interval = mine;
            theirs->lower->interval = theirs;
            if (previous == nullptr)
                IMP_chain_ecvecs_at_vertex(at, mine->lower);
            else
                previous->next_at_vertex = mine->lower;
            previous = mine->lower;
        }
    }
};

TEST_F(BooGaps, PartnerEndsAreFoundAtTheSamePlaceOfTheSegment)
{
    IFA_i* mine = IFA_new_interval();
    IFA_i* theirs = IFA_new_interval();
    IFA_i* alone = IFA_new_interval();
    IFA_s* segment = IFA_new_segment();
    segment->first = mine;
    segment->second = theirs;
    mine->segment = theirs->segment = segment;
    for (IFA_i* i : {mine, theirs, alone}) {
        i->lower = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, 0, 0);
        i->upper = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, 0, 0);
        i->lower->interval = i->upper->interval = i;
    }
    EXPECT_EQ(BOO__paired_ecvec(mine->lower), theirs->lower);
    EXPECT_EQ(BOO__paired_ecvec(mine->upper), theirs->upper);
    EXPECT_EQ(BOO__paired_ecvec(theirs->upper), mine->upper);
    EXPECT_EQ(BOO__paired_ecvec(alone->lower), nullptr);
    IFA_e* loose = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(BOO__paired_ecvec(loose), nullptr);
}

TEST_F(BooGaps, EdgesCoincideWithinTheirToleranceOrTheExtraOne)
{
    struct coincide_case {
        const char* name;
        vector offset;
        double extra;
        bool coincide;
    };
    const coincide_case cases[] = {
        {"the same edge of a cube in the same place", {0, 0, 0}, NULL_DOUBLE, true},
        {"1e-5 apart, exact", {0, 0, 1e-5}, NULL_DOUBLE, false},
        {"1e-5 apart, extra tolerance 2e-5", {0, 0, 1e-5}, 2e-5, true},
        {"1e-3 apart, extra tolerance 2e-5", {0, 0, 1e-3}, 2e-5, false},
    };
    for (const coincide_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube(c.offset);
        EXPECT_EQ(BOO__edges_coincide(edge_of(tool, 0, 1), edge_between(0, 1), c.extra), c.coincide);
    }
}

TEST_F(BooGaps, AnEdgeLiesOnAFaceWhenItsMiddleIsInsideOrAtAVertex)
{
    struct face_case {
        const char* name;
        vector offset;
        bool high;  // the tool cube's top face instead of its bottom one
        double tolerance;
        int lies;
        double out_tolerance;
    };
    const double exact = IMP__half_precision();
    const face_case cases[] = {
        {"crossing the inside of the bottom face", {0.002, -0.005, 0}, false, NULL_DOUBLE, 1, exact},
        {"the same with a wider tolerance given", {0.002, -0.005, 0}, false, 1e-3, 1, 1e-3},
        {"off the plane of the top face", {0.002, -0.005, 0}, true, NULL_DOUBLE, 0, 0},
        {"along an edge of the face: the middle meets an edge", {0, 0, 0}, false, NULL_DOUBLE, 0, 0},
        {"in the plane but outside the face", {0.002, 0.001, 0}, false, NULL_DOUBLE, 0, 0},
    };
    for (const face_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube(c.offset);
        double out = NULL_DOUBLE;
        EXPECT_EQ(gap_edge_coi_tool_face(edge_between(0, 1), face_of(tool, 2, c.high), c.tolerance, &out), c.lies);
        if (c.lies == 1) {
            EXPECT_DOUBLE_EQ(out, c.out_tolerance);
        }
    }
}

TEST_F(BooGaps, ManifoldVerticesAreNotTooComplex)
{
    EXPECT_FALSE(vx_config_too_complex(vertex(0), vertex(7)));
    // A fin outside any loop makes its edge's vertices too complex.
    EDGE_s* e = edge_between(0, 1);
    LOOP_s* kept = e->halfedge->loop;
    e->halfedge->loop = nullptr;
    EXPECT_TRUE(vx_config_too_complex(vertex(6), vertex(1)));
    EXPECT_FALSE(vx_config_too_complex(vertex(6), vertex(7)));
    e->halfedge->loop = kept;
}

// The first pass on an exact imprint edge whose partner vertices are joined
// by a tool edge: paired with it when that edge coincides and one marked
// edge meets an end; otherwise nothing is paired and nothing changes.
TEST_F(BooGaps, AnExactImprintEdgeIsPairedWithTheCoincidentToolEdgeJoiningItsPartners)
{
    struct pass_case {
        const char* name;
        vector offset;
        bool mark_neighbour;
        double tolerance;  // of both edges, null for exact ones
        bool paired;
    };
    const pass_case cases[] = {
        {"coincident, a marked edge at one end", {0, 0, 0}, true, NULL_DOUBLE, true},
        {"coincident, no marked edge at either end", {0, 0, 0}, false, NULL_DOUBLE, false},
        {"1e-5 apart, a marked edge at one end", {0, 0, 1e-5}, true, NULL_DOUBLE, false},
        {"tolerant, 5e-7 apart, no mark needed", {0, 0, 5e-7}, false, 1e-6, true},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube(c.offset);
        EDGE_s* e = edge_between(0, 1);
        const int p = index_of(e->halfedge->vertex);
        const int q = index_of(e->halfedge->other->vertex);
        imprint_with_partners(e, vertex_of(tool, q), vertex_of(tool, p));
        EDGE_s* s = edge_of(tool, 0, 1);
        if (c.tolerance != NULL_DOUBLE) {
            for (EDGE_s* x : {e, s}) ASSERT_EQ(MOD_set_edge_tol(nullptr, x, c.tolerance, true, true, true), 7);
        }
        const counts before = count(body);
        const counts tool_before = count(reinterpret_cast<BODY_s*>(tool.body));

        LIST_s* pairs = pointer_list({});
        LIST_s* redundant = pointer_list({});
        LIST_s* imprint = pointer_list({e});
        int result = -1;
        {
            DS_traverse_scope marks;
            EDGE_s* neighbour = edge_between(q, q == 0 ? 2 : 3);
            ASSERT_NE(neighbour, nullptr);
            if (c.mark_neighbour) DS_traverse_set(N(neighbour), marks.bit());
            RUN_FAILING_ON_RAISE(
                [&] { result = BOO__imprint_across_gaps(pairs, imprint, redundant, nullptr, nullptr, NULL_DOUBLE,
                                                        NULL_DOUBLE); },
                "LOP_imprint_trimmed_curve");
            DS_traverse_unset(N(neighbour), marks.bit());
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(entries(pairs), c.paired ? (std::vector<void*>{e, s}) : std::vector<void*>{});
        EXPECT_EQ(entries(redundant), std::vector<void*>{});
        EXPECT_EQ(count(body), before);
        EXPECT_EQ(count(reinterpret_cast<BODY_s*>(tool.body)), tool_before);
        EXPECT_EQ(e->tolerance, c.tolerance);
        EXPECT_EQ(s->tolerance, c.tolerance);
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->vertex));
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->other->vertex));
    }
}

// Two spur ends of the imprint whose partners are opposite corners of a
// tool face, with no tool edge between them: the imprint edge lies on
// that face, so the face is split by a new edge between the partners,
// paired with the imprint edge.
TEST_F(BooGaps, PartnersOfASpurAcrossAToolFaceAreJoinedOnIt)
{
    EDGE_s* e = bottom_diagonal();
    ASSERT_NE(e, nullptr);
    const cube_nodes tool = tool_cube({0, 0, 0});
    const int p = index_of(e->halfedge->vertex);
    const int q = index_of(e->halfedge->other->vertex);
    imprint_with_partners(e, vertex_of(tool, q), vertex_of(tool, p));
    const counts tool_before = count(reinterpret_cast<BODY_s*>(tool.body));
    LIST_s* pairs = pointer_list({});
    LIST_s* redundant = pointer_list({});
    LIST_s* imprint = pointer_list({e});
    int result = -1;
    RUN_FAILING_ON_RAISE(
        [&] { result = BOO__imprint_across_gaps(pairs, imprint, redundant, nullptr, nullptr, NULL_DOUBLE,
                                                NULL_DOUBLE); },
        "LOP_imprint_trimmed_curve");
    EXPECT_EQ(result, 1);
    counts expected = tool_before;
    ++expected.faces;
    ++expected.edges;
    EXPECT_EQ(count(reinterpret_cast<BODY_s*>(tool.body)), expected);
    ASSERT_EQ(pairs->list_length, 2);
    EXPECT_EQ(LIS_pointer_at(pairs, 1), N(e));
    auto* joined = reinterpret_cast<EDGE_s*>(LIS_pointer_at(pairs, 2));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(BOO__edge_joining(vertex_of(tool, 0), vertex_of(tool, 3)), joined);
    EXPECT_NE(joined->curve, nullptr);
}

// Only faces of the face lists may take a new edge: with the tool face
// left out, the spur across it is left alone.
TEST_F(BooGaps, AFaceOutsideTheFaceListsTakesNoNewEdge)
{
    EDGE_s* e = bottom_diagonal();
    ASSERT_NE(e, nullptr);
    const cube_nodes tool = tool_cube({0, 0, 0});
    imprint_with_partners(e, vertex_of(tool, index_of(e->halfedge->other->vertex)),
                          vertex_of(tool, index_of(e->halfedge->vertex)));
    const counts tool_before = count(reinterpret_cast<BODY_s*>(tool.body));
    LIST_s* pairs = pointer_list({});
    LIST_s* redundant = pointer_list({});
    LIST_s* imprint = pointer_list({e});
    LIST_s* faces_a = pointer_list({face_of(tool, 2, true)});
    LIST_s* faces_b = pointer_list({face_of(tool, 0, false)});
    int result = -1;
    ASSERT_EQ(raised_by([&] {
                  result = BOO__imprint_across_gaps(pairs, imprint, redundant, faces_a, faces_b, NULL_DOUBLE,
                                                    NULL_DOUBLE);
              }),
              "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count(reinterpret_cast<BODY_s*>(tool.body)), tool_before);
    EXPECT_EQ(entries(pairs), std::vector<void*>{});
    EXPECT_EQ(faces_a->list_length, 1) << "the caller's lists are copied, not changed";
    EXPECT_EQ(faces_b->list_length, 1);
}

// When the first pass cannot join across the gap, because the imprint edge
// lies a little off the tool face, the bridging pass joins the four spur
// ends within ten times the edge's tolerance, raised to 1e-6 for ends this
// far apart; an edge further off is left alone.
TEST_F(BooGaps, TheBridgingPassJoinsSpurEndsWithinTheToleranceFloor)
{
    struct bridging_case {
        const char* name;
        double off;
        bool joined;
    };
    const bridging_case cases[] = {
        {"5e-6 off the tool face", 5e-6, false},
        {"5e-7 off the tool face", 5e-7, true},
    };
    EDGE_s* e = bottom_diagonal();
    ASSERT_NE(e, nullptr);
    for (const bridging_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube({0, 0, c.off});
        VERTEX_s* t2 = vertex_of(tool, index_of(e->halfedge->vertex));
        VERTEX_s* t1 = vertex_of(tool, index_of(e->halfedge->other->vertex));
        imprint_with_partners(e, t1, t2);
        const counts tool_before = count(reinterpret_cast<BODY_s*>(tool.body));
        LIST_s* pairs = pointer_list({});
        LIST_s* redundant = pointer_list({});
        LIST_s* imprint = pointer_list({e});
        int result = -1;
        {
            // One marked tool edge at each partner: all four ends are spur
            // ends.
            DS_traverse_scope marks;
            EDGE_s* at_t1 = edge_of(tool, index_of(e->halfedge->other->vertex), 1);
            EDGE_s* at_t2 = edge_of(tool, index_of(e->halfedge->vertex), 1);
            ASSERT_NE(at_t1, nullptr);
            ASSERT_NE(at_t2, nullptr);
            DS_traverse_set(N(at_t1), marks.bit());
            DS_traverse_set(N(at_t2), marks.bit());
            const std::string raised = raised_by([&] {
                result = BOO__imprint_across_gaps(pairs, imprint, redundant, nullptr, nullptr, NULL_DOUBLE,
                                                  NULL_DOUBLE);
            });
            DS_traverse_unset(N(at_t1), marks.bit());
            DS_traverse_unset(N(at_t2), marks.bit());
            ASSERT_EQ(raised, "");
        }
        EXPECT_EQ(result, 1);
        counts expected = tool_before;
        if (c.joined) {
            ++expected.faces;
            ++expected.edges;
        }
        EXPECT_EQ(count(reinterpret_cast<BODY_s*>(tool.body)), expected);
        EXPECT_EQ(pairs->list_length, c.joined ? 2 : 0);
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->vertex));
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->other->vertex));
    }
}

// A join that fails is reported and clears the result, but the repair
// goes on: in the same bridging pass a later gap is still closed. The
// bottom diagonal lies between faces without surfaces, so it cannot be made
// tolerant and its join fails; the top diagonal's join is made.
TEST_F(BooGaps, AFailedJoinLeavesTheLaterGapsToBeClosed)
{
    EDGE_s* bottom = bottom_diagonal();
    EDGE_s* top = top_diagonal();
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(top, nullptr);
    for (HALFEDGE_s* fin : {bottom->halfedge, bottom->halfedge->other}) fin->loop->face->surface = nullptr;
    const cube_nodes tool = tool_cube({0, 0, 5e-7});
    std::vector<EDGE_s*> at_partners;
    for (EDGE_s* e : {bottom, top}) {
        const int p = index_of(e->halfedge->vertex);
        const int q = index_of(e->halfedge->other->vertex);
        imprint_with_partners(e, vertex_of(tool, q), vertex_of(tool, p));
        // One marked tool edge at each partner: all four ends are spur ends.
        const int across = p < 4 ? 1 : 5;
        at_partners.push_back(edge_of(tool, q, across));
        at_partners.push_back(edge_of(tool, p, across));
    }
    LIST_s* pairs = pointer_list({});
    LIST_s* redundant = pointer_list({});
    LIST_s* imprint = pointer_list({bottom, top});
    int result = -1;
    {
        DS_traverse_scope marks;
        for (EDGE_s* s : at_partners) {
            ASSERT_NE(s, nullptr);
            DS_traverse_set(N(s), marks.bit());
        }
        const std::string raised = raised_by([&] {
            result = BOO__imprint_across_gaps(pairs, imprint, redundant, nullptr, nullptr, NULL_DOUBLE, NULL_DOUBLE);
        });
        for (EDGE_s* s : at_partners) DS_traverse_unset(N(s), marks.bit());
        ASSERT_EQ(raised, "");
    }
    EXPECT_EQ(result, 0) << "the failed join is answered";
    EXPECT_EQ(BOO__edge_joining(vertex_of(tool, 0), vertex_of(tool, 3)), nullptr);
    EDGE_s* joined = BOO__edge_joining(vertex_of(tool, 4), vertex_of(tool, 7));
    ASSERT_NE(joined, nullptr) << "the later gap is still closed";
    EXPECT_EQ(entries(pairs), (std::vector<void*>{top, joined}));
    for (EDGE_s* e : {bottom, top}) {
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->vertex));
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->other->vertex));
    }
}

// An imprint edge with both ends paired with one vertex of the tool body
// is listed as redundant.
TEST_F(BooGaps, BothEndsPairedWithOneVertexListTheEdgeAsRedundant)
{
    const cube_nodes tool = tool_cube({0.02, 0, 0});
    EDGE_s* e = edge_between(0, 1);
    imprint_with_partners(e, vertex_of(tool, 0), vertex_of(tool, 0));
    LIST_s* pairs = pointer_list({});
    LIST_s* redundant = pointer_list({});
    LIST_s* imprint = pointer_list({e});
    int result = -1;
    RUN_FAILING_ON_RAISE(
        [&] { result = BOO__imprint_across_gaps(pairs, imprint, redundant, nullptr, nullptr, NULL_DOUBLE,
                                                NULL_DOUBLE); },
        "LOP_imprint_trimmed_curve");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries(redundant), std::vector<void*>{e});
    EXPECT_EQ(entries(pairs), std::vector<void*>{});
}

// An imprint vertex holding ends whose partners are two tool vertices: a
// tool edge joining them inside their balls goes to the redundant list and
// is not bridged; an edge of full length stays; two partners on a face
// with no edge between them are joined across it.
TEST_F(BooGaps, PartnersOfOneEndAreJoinedUnlessAToolEdgeAlreadyJoinsThem)
{
    struct partner_case {
        const char* name;
        int first, second;      // tool vertices
        double ball;            // their tolerance, or null
        bool redundant;
        bool joined;
    };
    const partner_case cases[] = {
        {"joined by an edge inside their balls", 0, 1, 0.006, true, false},
        {"joined by an edge of full length", 0, 1, NULL_DOUBLE, false, false},
        {"opposite corners of a face", 0, 3, NULL_DOUBLE, false, true},
    };
    for (const partner_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube({0.02, 0, 0});
        VERTEX_s* a = vertex_of(tool, c.first);
        VERTEX_s* b = vertex_of(tool, c.second);
        a->tolerance = b->tolerance = c.ball;
        EDGE_s* e = edge_between(0, 1);
        imprint_at_one_end(e->halfedge->other->vertex, {a, b});
        const counts tool_before = count(reinterpret_cast<BODY_s*>(tool.body));
        LIST_s* pairs = pointer_list({});
        LIST_s* redundant = pointer_list({});
        LIST_s* imprint = pointer_list({e});
        int result = -1;
        RUN_FAILING_ON_RAISE(
            [&] { result = BOO__imprint_across_gaps(pairs, imprint, redundant, nullptr, nullptr, NULL_DOUBLE,
                                                    NULL_DOUBLE); },
            "LOP_imprint_trimmed_curve");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(entries(redundant),
                  c.redundant ? std::vector<void*>{edge_of(tool, c.first, c.second)} : std::vector<void*>{});
        // A join collapses the new edge between the two partners: they
        // become one vertex.
        EXPECT_EQ(count(reinterpret_cast<BODY_s*>(tool.body)).vertices, tool_before.vertices - (c.joined ? 1 : 0));
        DS_detach_ephemeral(IMP__vertex_ecvecs(e->halfedge->other->vertex));
    }
}

// Pairing a tool edge across a gap: within three times the larger edge
// tolerance, unless the pairing tolerance is tighter; both edges take that
// tolerance.
TEST_F(BooGaps, ToolEdgesArePairedWithinThreeTimesTheirTolerance)
{
    struct coincident_case {
        const char* name;
        double apart;
        double pairing_tol;
        bool paired;
    };
    const coincident_case cases[] = {
        // Refusals first: they leave the imprint edge at 1e-6.
        {"2e-6 apart, pairing tolerance 1e-6", 2e-6, 1e-6, false},
        {"1e-5 apart", 1e-5, NULL_DOUBLE, false},
        {"2e-6 apart", 2e-6, NULL_DOUBLE, true},
    };
    for (const coincident_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube({0, 0, c.apart});
        EDGE_s* imprint_edge = edge_between(0, 1);
        EDGE_s* tool_edge = edge_of(tool, 0, 1);
        for (EDGE_s* e : {imprint_edge, tool_edge}) ASSERT_EQ(MOD_set_edge_tol(nullptr, e, 1e-6, true, true, true), 7);
        LIST_s* pairs = pointer_list({});
        bool paired = false;
        RUN_FAILING_ON_RAISE(
            [&] { paired = BOO__pair_coincident_edges(pairs, imprint_edge, tool_edge, nullptr, c.pairing_tol); },
            "QTP_tol_bcurve_of_edge");
        EXPECT_EQ(paired, c.paired);
        const double expected = c.paired ? 3e-6 : 1e-6;
        EXPECT_EQ(entries(pairs), c.paired ? (std::vector<void*>{imprint_edge, tool_edge}) : std::vector<void*>{});
        EXPECT_NEAR(imprint_edge->tolerance, expected, 1e-12);
        EXPECT_NEAR(tool_edge->tolerance, expected, 1e-12);
    }
}

// A face list keeps the pairing to edges with a fin in one of its faces.
TEST_F(BooGaps, ToolEdgesOutsideTheFaceListAreNotPaired)
{
    const cube_nodes tool = tool_cube({0, 0, 0});
    EDGE_s* imprint_edge = edge_between(0, 1);
    EDGE_s* tool_edge = edge_of(tool, 0, 1);
    LIST_s* pairs = pointer_list({});
    LIST_s* faces = pointer_list({face_of(tool, 2, true)});
    EXPECT_FALSE(BOO__pair_coincident_edges(pairs, imprint_edge, tool_edge, faces, NULL_DOUBLE));
    EXPECT_EQ(entries(pairs), std::vector<void*>{});
}

// Imprinting a tool edge across a gap needs two spur tips of a solid, each
// with its one edge, in one face (or two faces sharing an edge), and a
// tool edge no more tolerant than the pairing tolerance.
TEST_F(BooGaps, AToolEdgeIsImprintedOnlyBetweenTwoSpurTipsOfOneFace)
{
    FACE_s* bottom = face_of(cube, 2, false);
    FACE_s* top = face_of(cube, 2, true);
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(top, nullptr);
    VERTEX_s* a = spur_to(fin_ending_at(bottom, vertex(0)), {0.003, 0.005, 0});
    VERTEX_s* b = spur_to(fin_ending_at(bottom, vertex(1)), {0.007, 0.005, 0});
    VERTEX_s* c = spur_to(fin_ending_at(top, vertex(4)), {0.003, 0.005, side});
    // The tool edge runs from A to B: a tool cube's edge from A, split at B.
    const cube_nodes tool = tool_cube({0.003, 0.005, -0.01});
    VERTEX_s* at_b = split_at(edge_of(tool, 4, 5), {0.007, 0.005, 0});
    ASSERT_NE(at_b, nullptr);
    EDGE_s* t = BOO__edge_joining(vertex_of(tool, 4), at_b);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(MOD_set_edge_tol(nullptr, t, 1e-5, true, true, true), 7);

    struct imprint_case {
        const char* name;
        VERTEX_s* a;
        VERTEX_s* b;
        double pairing_tol;
    };
    const imprint_case refused[] = {
        {"cube corners with three edges each", vertex(0), vertex(3), NULL_DOUBLE},
        {"spur tips in faces sharing no edge", a, c, NULL_DOUBLE},
        {"the tool edge more tolerant than the pairing tolerance", a, b, 1e-6},
        {"one spur tip twice", a, a, NULL_DOUBLE},
    };
    for (const imprint_case& r : refused) {
        SCOPED_TRACE(r.name);
        LIST_s* pairs = pointer_list({});
        int answer = -1;
        ASSERT_EQ(raised_by([&] { answer = BOO__imprint_tool_edge(pairs, nullptr, r.a, r.b, t, r.pairing_tol); }),
                  "");
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(entries(pairs), std::vector<void*>{});
        EXPECT_DOUBLE_EQ(t->tolerance, 1e-5);
    }

    // Two tips of the bottom face: the tool edge from one to the other is
    // imprinted and paired with the new edge.
    LIST_s* pairs = pointer_list({});
    int answer = -1;
    RUN_FAILING_ON_RAISE([&] { answer = BOO__imprint_tool_edge(pairs, nullptr, a, b, t, NULL_DOUBLE); },
                   "LOP_imprint_trimmed_curve");
    EXPECT_EQ(answer, 2);
    ASSERT_EQ(pairs->list_length, 2);
    EXPECT_EQ(LIS_pointer_at(pairs, 2), N(t));
    EXPECT_EQ(BOO__edge_joining(a, b), reinterpret_cast<EDGE_s*>(LIS_pointer_at(pairs, 1)));
}

// Pairing by deviation with no pairing tolerance: the limit is five times
// the summed edge tolerances, but at least 0.0005; a pair found sets both
// edges to the deviation.
TEST_F(BooGaps, EdgesAFewTenthsOfAMillimetreApartArePairedByTheirDeviation)
{
    struct deviation_case {
        const char* name;
        double apart;
        bool paired;
    };
    const deviation_case cases[] = {
        // The refused case first: it leaves the imprint edge at 1e-6.
        {"6e-4 apart", 6e-4, false},
        {"3e-4 apart", 3e-4, true},
    };
    for (const deviation_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cube_nodes tool = tool_cube({0, 0, c.apart});
        EDGE_s* p = edge_between(0, 1);
        EDGE_s* q = edge_of(tool, 0, 1);
        for (EDGE_s* e : {p, q}) ASSERT_EQ(MOD_set_edge_tol(nullptr, e, 1e-6, true, true, true), 7);
        LIST_s* pairs = pointer_list({});
        LIST_s* faces = pointer_list({});
        bool paired = false;
        RUN_FAILING_ON_RAISE([&] { paired = BOO__pair_edges_by_deviation(pairs, faces, p, q, NULL_DOUBLE); },
                       "QTP_tol_bcurve_of_edge");
        EXPECT_EQ(paired, c.paired);
        if (c.paired) {
            EXPECT_EQ(entries(pairs), (std::vector<void*>{p, q}));
            EXPECT_NEAR(p->tolerance, c.apart, 1e-9);
            EXPECT_NEAR(q->tolerance, c.apart, 1e-9);
            EXPECT_EQ(faces->list_length, 4) << "the faces of both edges' fins";
        } else {
            EXPECT_EQ(entries(pairs), std::vector<void*>{});
            EXPECT_DOUBLE_EQ(p->tolerance, 1e-6);
            EXPECT_DOUBLE_EQ(q->tolerance, 1e-6);
        }
    }
}

}  // namespace
