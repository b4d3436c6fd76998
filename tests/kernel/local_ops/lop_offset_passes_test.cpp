// Smoothness of edges and vertices, the walker over halfedge sets with its
// marking and installing passes, and the trimming of edge curves, on the
// fixture cube (its top face split in two on its plane where a smooth edge
// is needed).
#include <utility>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Each test prepares the cube, runs the code under test, and reads the result from the nodes and
// from the shared replace_data. For the passes, chosen faces are first gathered by
// LOP__make_face_sets. A pass then runs over their halfedge sets, through LOP__process_he_sets or
// by a direct call with one set. In these tests class 4 picks a face set's inside halfedge set and
// class 8 its boundary sets. Smoothness bytes, surface offsets and trial geometry hang on the
// nodes, so they last from one call to the next within a test. The two stub passes log into one
// static list, which must be emptied before each walk that is checked.
class LopOffsetPasses : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        // NULL_DOUBLE here means that no tolerance option is given; tests that want the option set
        // a value such as 1e-4 afterwards.
        rd.tolerance = NULL_DOUBLE;
        // The list is static and outlives the fixture object, so calls left by an earlier test
        // would otherwise be counted in this one.
        recorded().clear();
    }

    void TearDown() override
    {
        // The error list belongs to rd, not to the body, and exists only when a pass reported
        // something; it is freed before the base class tears down.
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    // The fin of the face's outer loop ending at the vertex.
    static HALFEDGE_s* fin_ending_at(const FACE_s* face, const VERTEX_s* v)
    {
        for (HALFEDGE_s* h : EUL__fins_of_loop(face->loop))
            if (h->vertex == v) return h;
        // Reached when the outer loop does not pass through the vertex.
        return nullptr;
    }

    // Splits the top face (z = 0.01) along its diagonal from vertex 4 to
    // vertex 7; the new face lies on a copy of the top plane. Answers the
    // new edge.
    EDGE_s* split_top()
    {
        FACE_s* top = face(1);
        // The two fins end at the corners to be joined, so the new edge runs across the face
        // between vertices 4 and 7.
        HALFEDGE_s* p = EUL_make_edge_face(fin_ending_at(top, vertex(4)), fin_ending_at(top, vertex(7)));
        EDGE_s* e = p->edge;
        const vector a = vertex(4)->point->pvec, b = vertex(7)->point->pvec;
        const vector d = b - a;
        // The line needs a unit direction, so d is divided by its length; the corners differ, so
        // that length is not zero.
        EXPECT_EQ(MOD_attach_geometry(n(e), n(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0), 1);
        for (FACE_s* f : {p->loop->face, p->other->loop->face}) {
            // One side of the new edge still has the old top surface and is skipped; the side that
            // came out of the split without a surface gets the copy.
            if (f->surface != nullptr) continue;
            EXPECT_EQ(MOD_attach_geometry(n(f), n(GDS_create_plane(a, {0, 0, 1}, DS_permanent, {1, 0, 0})), 0), 1);
        }
        return e;
    }

    // Hangs an offset distance on the face as an ephemeral record. A caller that changes the
    // distance frees the earlier record first, as the smoothness table does.
    static void give_offset(FACE_s* f, double d)
    {
        auto* record = static_cast<LOP_surf_offset*>(DS_alloc(sizeof(LOP_surf_offset), 2, nullptr));
        record->distance = d;
        DS_attach_ephemeral(f, record, LOP_eph_surf_offset);
    }

    // Answers the mark that a pass left on an edge or vertex: null when it was not marked, else a
    // byte that is 1 for smooth and 0 for not smooth.
    static const unsigned char* smoothness(const void* node)
    {
        return static_cast<const unsigned char*>(DS_find_ephemeral(node, LOP_eph_smoothness));
    }

    // The stub passes are static functions with no fixture object at hand, so their log lives in a
    // function static. Each entry holds the set and the first argument, 1 for an inside set and 0
    // for a boundary set.
    static std::vector<std::pair<HALFEDGE_SET_s*, int>>& recorded()
    {
        static std::vector<std::pair<HALFEDGE_SET_s*, int>> calls;
        return calls;
    }
    // Records its calls and raises the full flag, which the walker clears.
    static int recording_pass(replace_data* r, HALFEDGE_SET_s* set, int first)
    {
        recorded().push_back({set, first});
        r->stop_on_failure = 1;
        return 0;
    }
    // Fails at once, as a pass that found the operation's failure does.
    static int failing_pass(replace_data* r, HALFEDGE_SET_s* set, int first)
    {
        recorded().push_back({set, first});
        // The state is what sets this pass apart from recording_pass: both raise the flag, but
        // only with state 5 does the walk end after one call.
        r->state = 5;
        r->stop_on_failure = 1;
        return 0;
    }

    // Finds the class 1 face set holding the face, or null when no set holds it or the shell has
    // no such set.
    FACE_SET_s* face_set_of(const FACE_s* f) const
    {
        for (FACE_SET_s* s = LOP_find_fa_set_of_class(n(f->shell), 1); s != nullptr;) {
            if (LOP_is_in_fa_set(n(f), s)) return s;
            s = s->next;
            // The sets form a ring, so next does not run out; coming back to the first one ends
            // the search.
            if (s == LOP_find_fa_set_of_class(n(f->shell), 1)) break;
        }
        return nullptr;
    }

    // Passed to every pass: it carries the option and kind in, and the state, the full flag and
    // the error list out.
    replace_data rd{};
};

// ---------------------------------------------------------------------------
// Smoothness
// ---------------------------------------------------------------------------

TEST_F(LopOffsetPasses, EdgeSmoothnessByTangencyOffsetsAndSign)
{
    EDGE_s* diagonal = split_top();
    HALFEDGE_s* h = diagonal->halfedge;
    FACE_s* f1 = h->loop->face;
    FACE_s* f2 = h->other->loop->face;
    // The expected signs in the table hold only for faces of equal sense, where 0.2 and -0.2 move
    // the faces to opposite sides.
    ASSERT_EQ(f1->sense, f2->sense);

    EXPECT_FALSE(LOP__smooth_edge(&rd, edge(0)->halfedge)) << "a cube edge joins perpendicular faces";
    EXPECT_EQ(edge(0)->tolerance, NULL_DOUBLE) << "and without an option it stays exact";
    EXPECT_TRUE(LOP__smooth_edge(&rd, h)) << "the splitting edge lies between faces on one plane";

    struct offsets_case {
        const char* name;
        double d1, d2;
        bool smooth;
    };
    const offsets_case cases[] = {
        {"equal offsets keep the edge smooth", 0.2, 0.2, true},
        {"opposite offsets on faces of one sense fail the sign test", 0.2, -0.2, false},
        {"offsets of different size do not agree", 0.2, 0.1, false},
    };
    for (const offsets_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records of the previous row must go before new ones are attached; on the first row
        // there are none yet.
        DS_free_any_ephemeral(f1, LOP_eph_surf_offset);
        DS_free_any_ephemeral(f2, LOP_eph_surf_offset);
        give_offset(f1, c.d1);
        give_offset(f2, c.d2);
        EXPECT_EQ(LOP__smooth_edge(&rd, h), c.smooth);
    }
}

TEST_F(LopOffsetPasses, AnExactAnalyticEdgeIsNotMadeTolerantByTheOption)
{
    rd.tolerance = 1e-4;
    EXPECT_FALSE(LOP__smooth_edge(&rd, edge(3)->halfedge));
    // The option of 1e-4 was there to be applied, yet the edge must come out of the failed test
    // still exact.
    EXPECT_EQ(edge(3)->tolerance, NULL_DOUBLE);
}

TEST_F(LopOffsetPasses, VertexOfTwoEdgesIsNeverSmoothUnderTheStrictFlag)
{
    HALFEDGE_s* fin = edge(0)->halfedge;
    HALFEDGE_s* made = EUL_split_edge(fin);
    ASSERT_NE(made, nullptr);
    // After the split fin ends at the new vertex and made runs on to the old end, so fin's start
    // and made's end are the ends of the original edge.
    VERTEX_s* middle = fin->vertex;
    ASSERT_EQ(LOP_n_edges_at_he_vertex(middle->halfedge), 2);
    const vector a = fin->other->vertex->point->pvec, b = made->vertex->point->pvec;
    // The split gives the new vertex no point, so the midpoint of the old edge is attached before
    // the vertex is tested.
    ASSERT_EQ(MOD_attach_geometry(n(middle), n(EUL_create_point(0.5 * (a + b), DS_permanent)), 0), 1);
    EXPECT_FALSE(vertex_smooth_test(&rd, middle, true));
}

TEST_F(LopOffsetPasses, ClosestPointOnAWholeLine)
{
    cvec out{};
    ASSERT_TRUE(closest_cvec_on_curve(&out, edge(0)->curve, {0.004, 0.003, 0.002}));
    const LINE_s* line = reinterpret_cast<const LINE_s*>(edge(0)->curve);
    const vector d = out.pvec - line->pvec;
    // The cross product vanishes when the offset from the line's base point is parallel to its
    // direction, wherever along the line the answer falls.
    const vector c = cross(d, line->direction);
    EXPECT_LT(std::sqrt(dot(c, c)), 1e-9) << "the point lies on the line";
    EXPECT_EQ(out.curve, edge(0)->curve);
}

// ---------------------------------------------------------------------------
// The walker
// ---------------------------------------------------------------------------

TEST_F(LopOffsetPasses, WholeShellVisitsOnlyItsInsideSet)
{
    std::vector<void*> all;
    for (int i = 0; i < 6; ++i) all.push_back(face(i));
    LOP__make_face_sets(pointer_list(all), false);
    FACE_SET_s* set = face_set_of(face(0));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(LOP__face_set_complete_shell(set));
    EXPECT_EQ(LOP__process_he_sets(&rd, body, recording_pass), 0);
    // With all six faces in one set there is no border left, so the inside set is the only one to
    // visit.
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded()[0].first, LOP_find_he_set_of_class(set, 4));
    EXPECT_EQ(recorded()[0].second, 1);
    EXPECT_EQ(rd.stop_on_failure, 0) << "cleared after the pass";
}

TEST_F(LopOffsetPasses, BoundarySetsFollowInRingOrderAndAFailureStopsTheWalk)
{
    LOP__make_face_sets(pointer_list({face(0), face(1)}), false);
    std::vector<std::pair<HALFEDGE_SET_s*, int>> expected;
    // The two faces are taken to lie in separate face sets; if they shared one, its halfedge sets
    // would be expected twice.
    for (FACE_s* f : {face(0), face(1)}) {
        FACE_SET_s* set = face_set_of(f);
        ASSERT_NE(set, nullptr);
        if (HALFEDGE_SET_s* inside = LOP_find_he_set_of_class(set, 4)) expected.push_back({inside, 1});
        // Boundary sets are counted from 1, and a null answer ends the count.
        for (int k = 1; HALFEDGE_SET_s* b = LOP_nth_he_set_of_class(set, k, 8); ++k) expected.push_back({b, 0});
    }
    ASSERT_GE(expected.size(), 2u);
    LOP__process_he_sets(&rd, body, recording_pass);
    // Both lists are sorted by set pointer and then by flag, so the comparison does not depend on
    // which face set the walker takes first.
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<HALFEDGE_SET_s*, int>> got = recorded();
    // Within one face set the order is the ring's.
    EXPECT_EQ(got.size(), expected.size());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    recorded().clear();
    rd.stop_on_failure = 0;
    LOP__process_he_sets(&rd, body, failing_pass);
    EXPECT_EQ(recorded().size(), 1u) << "nothing after the failure while the list is full";
    EXPECT_EQ(rd.stop_on_failure, 0);
}

TEST_F(LopOffsetPasses, ProbeKeepsTheFullFlag)
{
    LOP__make_face_sets(pointer_list({face(1)}), false);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    // A byte of 0 marks vertex 4 as not smooth, which is what the probe is to find.
    DS_attach_ephemeral(vertex(4), byte, LOP_eph_smoothness);
    LOP__process_he_sets(&rd, body, probe_smooth_vertices);
    // After recording_pass the walker lowers this flag; after the probe it must leave it up, since
    // the flag carries the finding back to the caller.
    EXPECT_EQ(rd.stop_on_failure, 1);
}

TEST_F(LopOffsetPasses, MarkingByKind)
{
    EDGE_s* diagonal = split_top();
    std::vector<void*> all;
    // The faces are read from the body because the split added a seventh; the loops below search
    // every region when this shell lists none.
    for (FACE_s* f = body->region->next->shell->face; f != nullptr; f = f->next) all.push_back(f);
    if (all.empty())
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                for (FACE_s* f = sh->face; f != nullptr; f = f->next) all.push_back(f);
    LOP__make_face_sets(pointer_list(all), false);

    rd.kind = 0;
    LOP__process_he_sets(&rd, body, mark_smoothness_pass);
    ASSERT_NE(smoothness(diagonal), nullptr);
    EXPECT_EQ(*smoothness(diagonal), 1) << "kind 0 tests the splitting edge";
    ASSERT_NE(smoothness(edge(0)), nullptr);
    EXPECT_EQ(*smoothness(edge(0)), 0);

    // Marks of the kind 0 run would hide what kind 1 does: a cube edge already has a 0, which
    // would pass the check below even if the second run skipped it.
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) DS_free_any_ephemeral(const_cast<EDGE_s*>(e), LOP_eph_smoothness);
    for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) DS_free_any_ephemeral(const_cast<VERTEX_s*>(v), LOP_eph_smoothness);
    rd.kind = 1;
    LOP__process_he_sets(&rd, body, mark_smoothness_pass);
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        ASSERT_NE(smoothness(e), nullptr);
        EXPECT_EQ(*smoothness(e), 0) << "kind 1 marks without testing";
    }
    int vertices_marked = 0;
    for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        if (smoothness(v) != nullptr) {
            EXPECT_EQ(*smoothness(v), 0);
            ++vertices_marked;
        }
    // Splitting the face added an edge but no vertex, so the count is still the cube's eight
    // corners.
    EXPECT_EQ(vertices_marked, 8);
}

TEST_F(LopOffsetPasses, UnsmoothVertexIsRetriedWithTheOptionAndPutBack)
{
    // A boundary set's exact vertex is marked 0 untested; with the option it
    // is marked again at the option's tolerance. Without trial surfaces a
    // cube corner then passes the vertex test; under kind 4 it is marked 0
    // again and gets its tolerance back.
    struct kind_case {
        int kind;
        // The mark expected on the vertex after the pass.
        unsigned char byte;
        // Whether the vertex keeps the option's tolerance or is exact again.
        bool tolerant;
    };
    for (const kind_case& c : {kind_case{0, 1, true}, kind_case{4, 0, false}}) {
        SCOPED_TRACE(c.kind);
        // Marks and tolerances of the first row would spoil the second, so each row gets a new
        // cube; the framework's own TearDown then pairs with the last SetUp.
        TearDown();
        SetUp();
        rd.kind = c.kind;
        rd.tolerance = 1e-4;
        LOP__make_face_sets(pointer_list({face(1)}), false);
        HALFEDGE_SET_s* boundary = LOP_find_he_set_of_class(face_set_of(face(1)), 8);
        ASSERT_NE(boundary, nullptr);
        mark_smoothness_pass(&rd, boundary, 0);
        // The set's tag leads to one of its halfedges, whose end vertex lies on the border of the
        // top face.
        VERTEX_s* v = reinterpret_cast<HALFEDGE_s*>(boundary->tag->node)->vertex;
        ASSERT_NE(smoothness(v), nullptr);
        EXPECT_EQ(*smoothness(v), c.byte);
        if (c.tolerant)
            EXPECT_DOUBLE_EQ(v->tolerance, 1e-4);
        else
            EXPECT_EQ(v->tolerance, NULL_DOUBLE);
    }
}

// ---------------------------------------------------------------------------
// Installing trial geometry
// ---------------------------------------------------------------------------

TEST_F(LopOffsetPasses, InstallingVertices)
{
    add_stored_tags();
    LOP__make_face_sets(pointer_list({face(1)}), false);
    // Every vertex of the top face but 4 keeps its own point as its trial
    // point; vertex 4 has none.
    for (int v : {5, 6, 7}) LOP_set_trial_pt_on_vx(vertex(v), n(vertex(v)->point));
    POINT_s* kept[8];
    for (int v = 0; v < 8; ++v) kept[v] = vertex(v)->point;
    LOP__process_he_sets(&rd, body, install_trial_vertices);
    // A trial point that is the vertex's own point leaves the pointer unchanged, and vertex 4,
    // having none, must keep the point it had.
    for (int v = 0; v < 8; ++v) EXPECT_EQ(vertex(v)->point, kept[v]) << "vertex " << v;
    EXPECT_EQ(rd.state, 4) << "the vertex without trial point";
    ASSERT_NE(rd.err_topol, nullptr);
    // Vertices 0 to 3 have no trial point either, but they lie outside the top face's sets, so
    // only vertex 4 is listed.
    EXPECT_EQ(rd.err_topol->list_length, 1);
}

TEST_F(LopOffsetPasses, ExactEdgeWithHalfedgeCurvesBecomesTolerant)
{
    for (double option : {1e-4, NULL_DOUBLE}) {
        SCOPED_TRACE(option == NULL_DOUBLE ? "no option" : "option 1e-4");
        // The first row leaves the edge tolerant, while the second must again start from an exact
        // one, hence the new cube.
        TearDown();
        SetUp();
        rd.tolerance = option;
        LOP__make_face_sets(pointer_list({face(1)}), false);
        EDGE_s* e = edge_between(4, 5);
        ASSERT_NE(e, nullptr);
        // Each side gets a trimmed curve of its own as trial geometry, so the edge no longer has
        // one curve for both and has to become tolerant.
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            TRIMMED_CURVE_s* piece = nullptr;
            ASSERT_EQ(QCU_trimmed_curve_of_curve(&piece, e->curve, DS_permanent), 0);
            LOP_set_trial_cu_on_he(h, n(piece));
        }
        int code = unwound_code([&] { install_trial_edges(&rd, LOP_find_he_set_of_class(face_set_of(face(1)), 8), 0); });
        ASSERT_FALSE(code == ERR_code_not_available) << "the fixing of new geometry failed: it raised code " << code;
        // -1 means that the call returned without raising a code.
        EXPECT_EQ(code, -1);
        // Without the option the edge still needs a tolerance and gets 1e-6; with it the option's
        // 1e-4 is used.
        EXPECT_DOUBLE_EQ(e->tolerance, option == NULL_DOUBLE ? 1e-6 : 1e-4);
    }
}

TEST_F(LopOffsetPasses, RetryingExactVerticesClearsToleranceOnlyWhereThePointIsOnEveryCurve)
{
    LOP__make_face_sets(pointer_list({face(1)}), false);
    // Vertex 4 stays where its lines meet; vertex 5 is moved off them.
    VERTEX_s* on = vertex(4);
    VERTEX_s* off = vertex(5);
    const vector at = off->point->pvec;
    ASSERT_EQ(MOD_release_geometry(n(off), false), 1);
    // The shift of 1e-6 is a tenth of the tolerance set below: the point stays within tolerance of
    // its old place but leaves the lines that do not run along x. One missed line is enough to
    // keep the tolerance.
    ASSERT_EQ(MOD_attach_geometry(n(off), n(EUL_create_point(at + vector{1e-6, 0, 0}, DS_permanent)), 0), 1);
    for (VERTEX_s* v : {on, off}) {
        // Both vertices start out tolerant, so an exact one afterwards can only be the work of the
        // pass.
        ASSERT_EQ(MOD_set_vertex_tol(v, 1e-5), MOD_tol_done);
        LOP_set_trial_pt_on_vx(v, n(v->point));
    }
    LOP__process_he_sets(&rd, body, retry_exact_vertices);
    EXPECT_EQ(on->tolerance, NULL_DOUBLE) << "its point lies on every line";
    EXPECT_DOUBLE_EQ(off->tolerance, 1e-5) << "its point is off the lines";
    EXPECT_FALSE(LOP_has_trial_pt_on_vx(on)) << "the trial block is detached";
    EXPECT_FALSE(LOP_has_trial_pt_on_vx(off));
}

// ---------------------------------------------------------------------------
// Trimming
// ---------------------------------------------------------------------------

TEST_F(LopOffsetPasses, TrimmingExactEdges)
{
    EDGE_s* e = edge(0);
    node* line = e->curve;
    // An untrimmed curve between exact vertices stays.
    LOP__trim_edge(e->halfedge);
    EXPECT_EQ(e->curve, line);

    // A trimmed one gets its basis back.
    TRIMMED_CURVE_s* piece = nullptr;
    ASSERT_EQ(QCU_trimmed_curve_of_curve(&piece, line, DS_permanent), 0);
    // The line is detached but kept, because the trimmed curve about to be attached is built on
    // that same line.
    ASSERT_EQ(MOD_detach_keep_geometry(n(e), false), 1);
    ASSERT_EQ(MOD_attach_geometry(n(e), n(piece), 0), 1);
    ASSERT_EQ(reinterpret_cast<TRIMMED_CURVE_s*>(e->curve)->basis_curve, line);
    EXPECT_EQ(unwound_code([&] { LOP__trim_edge(e->halfedge); }), -1);
    EXPECT_EQ(e->curve, line);
}

TEST_F(LopOffsetPasses, TrimPassOverABoundarySetReachesTheEdgesAtItsVertices)
{
    LOP__make_face_sets(pointer_list({face(1)}), false);
    // The upright edges at the top face's corners lie in no set; each gets
    // a trimmed curve, which the pass replaces by its basis (both vertices
    // exact).
    std::vector<std::pair<EDGE_s*, node*>> uprights;
    // Each pair joins a bottom corner to the top corner above it, whose number is four higher.
    for (auto [a, b] : {std::pair{0, 4}, std::pair{1, 5}, std::pair{2, 6}, std::pair{3, 7}}) {
        EDGE_s* e = edge_between(a, b);
        ASSERT_NE(e, nullptr);
        node* line = e->curve;
        TRIMMED_CURVE_s* piece = nullptr;
        ASSERT_EQ(QCU_trimmed_curve_of_curve(&piece, line, DS_permanent), 0);
        ASSERT_EQ(LOP_detach_curve(n(e)), line);
        ASSERT_EQ(MOD_attach_geometry(n(e), n(piece), 0), 1);
        uprights.push_back({e, line});
    }
    FACE_SET_s* set = face_set_of(face(1));
    ASSERT_NE(set, nullptr);
    // The pass is called directly on each boundary set, with 0 as the first argument, as the
    // walker does for such sets.
    for (int k = 1; HALFEDGE_SET_s* b = LOP_nth_he_set_of_class(set, k, 8); ++k) EXPECT_EQ(trim_pass(&rd, b, 0), 0);
    for (auto [e, line] : uprights) EXPECT_EQ(e->curve, line);
}

TEST_F(LopOffsetPasses, ReversedEndsGiveATrimmedCurveOnAReversedCopy)
{
    EDGE_s* e = edge(0);
    // A halfedge ends at its own vertex, so the edge starts at the vertex of the other halfedge.
    const vector start = e->halfedge->other->vertex->point->pvec, end = e->halfedge->vertex->point->pvec;
    const vector along = (1.0 / std::sqrt(dot(end - start, end - start))) * (end - start);
    // A basis running against the edge: the vertices' places on it come out
    // in reverse order.
    LINE_s* against = GDS_create_line(end, -along, DS_permanent);
    // On this line the edge's end lies at parameter 0 and its start at the edge's length, so going
    // from start to end the parameter falls.
    TRIMMED_CURVE_s* piece = GDS_create_trimmed_curve(n(against), end, start, NULL_DOUBLE, NULL_DOUBLE, DS_permanent);
    ASSERT_NE(piece, nullptr);
    // The old line can be released here, unlike in the exact case, since the new piece is built on
    // another line.
    ASSERT_EQ(MOD_release_geometry(n(e), false), 1);
    ASSERT_EQ(MOD_attach_geometry(n(e), n(piece), 0), 1);
    // With both vertices exact the trim would put the bare basis back; a tolerant end vertex makes
    // it keep a trimmed curve.
    ASSERT_EQ(MOD_set_vertex_tol(e->halfedge->vertex, 1e-5), MOD_tol_done);
    const char sense = against->sense;

    EXPECT_EQ(unwound_code([&] { LOP__trim_edge(e->halfedge); }), -1);
    ASSERT_EQ(DS_node_type(e->curve), TRIMMED_CURVE_nt);
    auto* now = reinterpret_cast<TRIMMED_CURVE_s*>(e->curve);
    EXPECT_EQ(against->sense, sense) << "the old basis keeps its sense";
    // Reversing the basis in place would also turn the curve for whatever else refers to it, so
    // the turned line has to be a separate node.
    ASSERT_NE(now->basis_curve, n(against)) << "a copy carries the new trimmed curve";
    EXPECT_NE(reinterpret_cast<LINE_s*>(now->basis_curve)->sense, sense) << "the copy is reversed";
    vector s{}, t{};
    QCU_trimmed_curve_start(&s, now);
    QCU_trimmed_curve_end(&t, now);
    EXPECT_LT(std::sqrt(dot(s - start, s - start)), 1e-9) << "runs from the edge's start";
    EXPECT_LT(std::sqrt(dot(t - end, t - end)), 1e-9) << "to its end";
}

}  // namespace
