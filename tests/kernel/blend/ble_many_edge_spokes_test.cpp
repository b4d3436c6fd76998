// Spoke blends of a blended vertex: the request a spoke carries, the
// removal of spokes from a face however many of them the nested fix left,
// and the whole spoke construction round a nested fix that a test stands
// in for: refused shapes change nothing, and every failure after the first
// spoke leaves the face as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class SpokeRequest : public BlendCube {};

TEST_F(SpokeRequest, VariableRadiusBecomesExactRollingBallOfZeroTolerance)
{
    // The fifth real is nonzero and the type below is not the exact one, so the zero tolerance and
    // exact type asserted later cannot simply be the stored values handed through.
    const double reals[8] = {0.2, 0.2, 0.2, 0.2, 1e-4, 0, 1, 1};
    const int integers[5] = {BLE_var_rad, 1, 1, 0, 0};
    ASSERT_NO_FATAL_FAILURE(write_blend_fields(edges[0], reals, integers));

    BLE_parameters p{};
    ASSERT_TRUE(BLE__spoke_parameters(&p, edges[0]->halfedge));
    EXPECT_EQ(p.type, BLE_exact_rb);
    EXPECT_EQ(p.tolerance, 0.0);
    for (double r : p.ranges) EXPECT_DOUBLE_EQ(r, 0.2);
}

TEST_F(SpokeRequest, EdgeWithoutRequestGivesNone)
{
    // This test writes no request on any edge, so the call has to answer false rather than fill in
    // defaults.
    BLE_parameters p{};
    EXPECT_FALSE(BLE__spoke_parameters(&p, edges[1]->halfedge));
}

class SpokeRemoval : public LopFixture {
protected:
    // A square face cut by four spokes from a centre vertex: the spur at
    // S first, then one from each other corner. Answers the tag of one
    // halfedge of each spoke, in the order made.
    std::vector<int> add_spokes(HALFEDGE_s* S)
    {
        // Tags are kept instead of pointers because a spoke may be killed before the removal runs.
        // A pointer to its halfedge would then dangle, while a tag can still be looked up.
        std::vector<int> tags;
        VERTEX_s* centre = EUL_make_edge_vertex(S);
        HALFEDGE_s* spur = S->forward;
        tags.push_back(DS_tag_of_node(spur->other));
        HALFEDGE_s* C = spur->forward->forward->forward;  // two corners on
        for (int i = 0; i < 3; ++i) {
            // The search runs in the loop C belongs to at that moment, since each split moves
            // halfedges to another face. Each of these loops passes the centre once, so there is
            // one halfedge to find.
            HALFEDGE_s* to_centre = nullptr;
            for (HALFEDGE_s* h = C->forward; h != C; h = h->forward)
                if (h->vertex == centre) to_centre = h;
            EXPECT_NE(to_centre, nullptr);
            HALFEDGE_s* spoke = EUL_make_edge_face(C, to_centre);
            tags.push_back(DS_tag_of_node(spoke));
            C = spoke->forward->forward;
            if (C->vertex == centre) C = C->forward;
        }
        return tags;
    }
};

TEST_F(SpokeRemoval, EverySpokeGoesAndTheLoopComesBack)
{
    // With -1 all four spokes are still there. With 1 or 2 that entry's edge is killed first, so
    // its tag is stale when the removal meets it and must be passed over without disturbing the
    // rest.
    for (const int erased : {-1, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "spoke erased beforehand: " << erased);
        solid s = flat_pillow({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        HALFEDGE_s* S = s.faces[0]->loop->halfedge;
        const std::vector<HALFEDGE_s*> before = {S, S->forward, S->forward->forward, S->forward->forward->forward};
        std::vector<int> tags = add_spokes(S);
        ASSERT_EQ(tags.size(), 4u);
        for (int t : tags) ASSERT_NE(t, 0);
        // The spur adds an edge and a vertex but no face. Each of the three further edges splits
        // one face, so the pillow's 2 faces become 2 + 3 = 5.
        ASSERT_EQ(faces_of(s.body).size(), 5u);
        if (erased >= 0) EUL_kill_edge_face(reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(tags[erased])));
        BLE__remove_spokes(tags.data(), static_cast<int>(tags.size()));
        EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
        EXPECT_EQ(faces_of(s.body).size(), 2u);
        int n_edges = 0, n_vertices = 0;
        for (const EDGE_s* e = s.body->edge; e != nullptr; e = e->next) ++n_edges;
        for (const VERTEX_s* v = s.body->vertex; v != nullptr; v = v->next) ++n_vertices;
        // Four edges and four vertices are the bare square again, so the centre vertex must have
        // gone together with the last spoke.
        EXPECT_EQ(n_edges, 4);
        EXPECT_EQ(n_vertices, 4);
        // The comparison is by pointer, so the four original halfedges must survive and be linked
        // to each other again. A loop of equal shape built from new halfedges would not pass.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(before[k]->forward, before[(k + 1) % 4]);
        // The forward links can be right while a halfedge still points at the loop of a sector
        // that was merged away. Comparing two opposite halfedges catches that.
        EXPECT_EQ(before[0]->loop, before[2]->loop);
    }
}

}  // namespace

namespace {

// What the nested blend fix (a stand-in) saw and does.
struct spoke_fix_view {
    int calls = 0;
    bool answer = true;
    bool add_coded_node = false;
    bool erase_a_spoke = false;
    bool nested = false;
    const unsigned char* flags = nullptr;
    // It starts at -1 so that a recorded 0 shows that the options really carried 0.
    int n_vertex_blends = -1;
    int faces = 0;
    int spokes = 0;
    vector centre{};
    std::vector<BLE_parameters> requests;
    std::vector<int> spoke_vertex_types;  // at the centre, then at the loop, per spoke
    std::vector<FACE_s*> sector_faces;
};
// The seams take plain functions, which cannot hold a test's state, so the switches and recordings
// live at file level and SetUp resets them for each run.
spoke_fix_view spoke_fix;
std::set<VERTEX_s*> spoke_vertices_before;
int spoke_line_calls = 0;
// Index, counted from 0, of the line call to refuse: 1 refuses the second spoke's line. With -1
// nothing is refused, because the count starts at 0.
int spoke_line_refused_at = -1;

// The edges of the body with an end at v.
std::vector<EDGE_s*> spoke_edges_at(BODY_s* body, const VERTEX_s* v)
{
    // The result follows the body's edge list, not the order in which the spokes were made, and an
    // edge with both ends at v would appear once.
    std::vector<EDGE_s*> out;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
        if (e->halfedge->vertex == v || e->halfedge->other->vertex == v) out.push_back(e);
    return out;
}

bool spoke_fix_stand_in(LIST_s** blend_faces, LIST_s** side_face_lists, LIST_s** origins, LIST_s** coded_nodes,
                        EDGE_s** failing_edge, BODY_s* body, bool nested, const BLE_fix_options* options)
{
    spoke_fix_view& v = spoke_fix;
    ++v.calls;
    v.nested = nested;
    v.flags = options->flags;
    v.n_vertex_blends = options->n_vertex_blends;
    int n_faces = 0;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (const FACE_s* f = sh->face; f != nullptr; f = f->next) ++n_faces;
    v.faces = n_faces;
    // The centre is recognised as the vertex missing from the set that build saved. If there were
    // several new vertices, the last in the body's list would be taken.
    VERTEX_s* spoke_centre_vertex = nullptr;
    for (VERTEX_s* x = body->vertex; x != nullptr; x = x->next)
        if (spoke_vertices_before.count(x) == 0) spoke_centre_vertex = x;
    const std::vector<EDGE_s*> spokes = spoke_edges_at(body, spoke_centre_vertex);
    v.spokes = static_cast<int>(spokes.size());
    if (spoke_centre_vertex != nullptr && spoke_centre_vertex->point != nullptr)
        v.centre = reinterpret_cast<POINT_s*>(spoke_centre_vertex->point)->pvec;
    for (EDGE_s* e : spokes) {
        // Each spoke is turned to end at the centre. The vertex type read from a halfedge's last
        // segment then belongs to the centre, and the one from its partner to the loop.
        HALFEDGE_s* to_centre = e->halfedge->vertex == spoke_centre_vertex ? e->halfedge : e->halfedge->other;
        BLE_parameters p{};
        BLE_he_blend_parameters(&p, to_centre);
        v.requests.push_back(p);
        const BLE_he_data* a = BLE__he_record(to_centre);
        const BLE_he_data* b = BLE__he_record(to_centre->other);
        // A missing record or last segment is written as -2, which differs from both expected
        // types, 5 and 30, so it shows up as a failed comparison instead of a null access.
        v.spoke_vertex_types.push_back(a != nullptr && a->last != nullptr ? a->last->vxt : -2);
        v.spoke_vertex_types.push_back(b != nullptr && b->last != nullptr ? b->last->vxt : -2);
        // The face on the same side of every spoke is noted. Three spokes that really separate
        // three sectors give three different faces here.
        v.sector_faces.push_back(BLE__he_face(to_centre));
    }
    // The kill comes after all recording, because it merges two sectors and destroys an edge that
    // the loop above reads. The caller is then left with one spoke fewer than it made.
    if (v.erase_a_spoke && spokes.size() > 1) EUL_kill_edge_face(spokes[1]->halfedge);
    // The coded node is added independently of the answer, so a fix can report success and still
    // have recorded a failure.
    if (v.add_coded_node) BLE_add_coded_node(BLE_err_internal, reinterpret_cast<node*>(body));
    *blend_faces = LIS_create(LIS_pointer_type, LIS_temporary);
    *side_face_lists = LIS_create(LIS_pointer_type, LIS_temporary);
    *origins = LIS_create(LIS_integer_type, LIS_temporary);
    *coded_nodes = BLE_coded_nodes();
    *failing_edge = nullptr;
    return v.answer;
}

int spoke_line_stand_in(EDGE_s* spoke, LINE_s* line)
{
    // The count is compared before it is raised, and a refused call is counted too. A refusal
    // answers 2 and leaves the spoke without its line.
    if (spoke_line_calls++ == spoke_line_refused_at) return 2;
    return MOD_attach_geometry(reinterpret_cast<node*>(spoke), reinterpret_cast<node*>(line), 3);
}

// A vertex face of nine halfedges whose loop, walked back from S, meets a
// vertex of two edges, one of three, one skipped, and so on: the face
// across it is cut into three faces by edges from a point below to the
// loop's three-edge vertices, each on a plane of its own through `meet`.
// The blended halfedge at the vertex is a cube edge's, every edge there
// carrying an exact rolling-ball request of 1 mm.
class SpokeFace : public LopFixture {
protected:
    static constexpr double radius = 0.01;
    // The point lies off the axis and off the plane of the loop. The average of the nine corners
    // is the origin, so a centre taken from the loop alone would miss the 1e-9 comparison.
    const vector meet{0.001, -0.002, 0.003};

    void SetUp() override
    {
        LopFixture::SetUp();
        BLE__reset_module_state();
        // Some tests call TearDown and SetUp again for every row, and build appends to this list,
        // so it would otherwise still hold halfedges of the previous body.
        loop_before_.clear();
        spoke_fix = spoke_fix_view{};
        spoke_vertices_before.clear();
        spoke_line_calls = 0;
        spoke_line_refused_at = -1;
        BLE__set_spoke_fix_seam(spoke_fix_stand_in);
        BLE__set_spoke_line_seam(spoke_line_stand_in);
    }
    void TearDown() override
    {
        BLE__set_spoke_fix_seam(nullptr);
        BLE__set_spoke_line_seam(nullptr);
        LopFixture::TearDown();
    }

    // With `planes_meet` clear, the three planes are parallel, one above
    // the other.
    void build(bool with_fan, bool planes_meet = true)
    {
        std::vector<vector> corners;
        for (int i = 0; i < 9; ++i)
            corners.push_back({radius * std::cos(2 * M_PI * i / 9), radius * std::sin(2 * M_PI * i / 9), 0});
        body_ = flat_pillow(corners);
        face_ = body_.faces[0];
        // Losing its plane makes this the face to be patched; its partner across the loop keeps
        // one.
        ASSERT_EQ(MOD_release_geometry(n(face_), false), 1);
        S_ = face_->loop->halfedge;
        if (with_fan) {
            // Edges from a point below to the ends of S.b, S.b^4 and S.b^7.
            HALFEDGE_s* across[3] = {S_->other, back(S_, 3)->other, back(S_, 6)->other};
            VERTEX_s* below = EUL_make_edge_vertex(across[0]);
            ASSERT_EQ(MOD_attach_geometry(n(below), n(EUL_create_point({0, 0, -radius}, DS_permanent)), 0), 1);
            for (int i = 1; i < 3; ++i) {
                // The halfedge ending below is looked up afresh for each edge, since the split
                // before it changed which loop across[i] lies in.
                HALFEDGE_s* to_below = nullptr;
                for (HALFEDGE_s* h = across[i]->forward; h != across[i]; h = h->forward)
                    if (h->vertex == below) to_below = h;
                ASSERT_NE(to_below, nullptr);
                ASSERT_NE(EUL_make_edge_face(across[i], to_below), nullptr);
            }
            // The three slanted normals are linearly independent (determinant 3), so planes
            // through `meet` have that one point in common. With equal normals the planes lie at z
            // = 0.003, 0.004 and 0.005 and share none.
            const vector normals[3] = {planes_meet ? vector{1, 0, 1} : vector{0, 0, 1},
                                       planes_meet ? vector{0, 1, 1} : vector{0, 0, 1},
                                       planes_meet ? vector{-1, -1, 1} : vector{0, 0, 1}};
            for (int i = 0; i < 3; ++i) {
                // S.b, S.b^4 and S.b^7 each border a different one of the three faces, so their
                // partners reach every face once.
                FACE_s* f = BLE__he_face(back(S_, 3 * i + 1)->other);
                // A face that still holds a surface must release it before its new plane is
                // attached.
                if (f->surface != nullptr) {
                    ASSERT_EQ(MOD_release_geometry(n(f), false), 1);
                }
                const vector nn = (1.0 / std::sqrt(dot(normals[i], normals[i]))) * normals[i];
                const vector x = (1.0 / std::sqrt(2.0)) * vector{1, -1, 0};
                // The plane's x axis must be perpendicular to its normal, so the part along the
                // normal is taken off and the rest rescaled. For normal (1, 0, 1) that leaves
                // about (0.354, -0.707, -0.354), of length 0.866. None of the normals used is
                // parallel to (1, -1, 0), so the length is not zero.
                const vector xa = x - dot(x, nn) * nn;
                const vector through = planes_meet ? meet : meet + vector{0, 0, 0.001 * i};
                ASSERT_EQ(MOD_attach_geometry(n(f), n(GDS_create_plane(through, nn, DS_permanent,
                                                                       (1.0 / std::sqrt(dot(xa, xa))) * xa)),
                                              0),
                          1);
            }
        }
        ASSERT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
        for (HALFEDGE_s* h = S_;;) {
            loop_before_.push_back(h);
            h = h->forward;
            if (h == S_) break;
        }
        // The snapshot is taken after the fan is built. Otherwise the vertex below would count as
        // new and could be mistaken for the spoke centre.
        for (VERTEX_s* v = body_.body->vertex; v != nullptr; v = v->next) spoke_vertices_before.insert(v);
        counts_before_ = counts();
    }

    // The blended halfedge H0 at a cube vertex, with the vertex type there.
    HALFEDGE_s* blended_halfedge(int vertex_type, int request_type = BLE_exact_rb)
    {
        // All twelve cube edges get the request, so the edges meeting at either end of edge 0
        // carry one whichever end its halfedge points to.
        for (int i = 0; i < 12; ++i) {
            ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
            const double reals[8] = {0.001, 0.001, 0.001, 0.001, request_type == BLE_var_rad ? 1e-4 : 0, 0, 1, 1};
            const int integers[5] = {request_type, 1, 1, 0, 0};
            ASS_set_field(a, 0, 8, reals);
            ASS_set_field(a, 1, 5, integers);
            EXPECT_EQ(ASS_attach_attrib(n(edge(i)), a), 1);
        }
        HALFEDGE_s* H0 = edge(0)->halfedge;
        BLE_parameters p{};
        BLE_he_blend_parameters(&p, H0);
        BLE_he_data* rec = BLE_get_he_data(H0);
        EXPECT_NE(rec->last, nullptr);
        // The EXPECT above does not stop the function, and a function returning a value cannot use
        // ASSERT, so the null test is needed here.
        if (rec->last != nullptr) rec->last->vxt = vertex_type;
        return H0;
    }

    // The position whose interval's sheet halfedge has `face_he` as partner.
    BLE_sheet_pos position(HALFEDGE_s* H0, HALFEDGE_s* face_he)
    {
        interval_ = BLE_create_interval();
        interval_->type = BLE_in_many;
        // The sheet halfedge is the partner of face_he, because the code under test reaches the
        // bare face from across the edge.
        interval_->sheet_o = n(face_he->other);
        BLE_sheet_pos P{};
        P.c_he = H0;
        P.intvl = interval_;
        return P;
    }

    static HALFEDGE_s* back(HALFEDGE_s* h, int k)
    {
        for (int i = 0; i < k; ++i) h = h->backward;
        return h;
    }

    std::array<int, 3> counts() const
    {
        // The order is faces, edges, vertices; index 0 is used later as the face count.
        int e = 0, v = 0;
        for (const EDGE_s* x = body_.body->edge; x != nullptr; x = x->next) ++e;
        for (const VERTEX_s* x = body_.body->vertex; x != nullptr; x = x->next) ++v;
        return {static_cast<int>(faces_of(body_.body).size()), e, v};
    }

    // The body as before the spokes: counts, the face's loop, and a face
    // still without a surface.
    void expect_face_as_before()
    {
        EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
        EXPECT_EQ(counts(), counts_before_);
        // The index wraps, so the last saved halfedge must lead back to the first and the loop is
        // proved closed with nothing left in between.
        for (std::size_t k = 0; k < loop_before_.size(); ++k)
            EXPECT_EQ(loop_before_[k]->forward, loop_before_[(k + 1) % loop_before_.size()]) << "halfedge " << k;
        EXPECT_EQ(BLE__he_face(S_)->surface, nullptr);
        // Merging the sectors could leave any one of their faces as the survivor. Pointers to the
        // original face held elsewhere stay usable only if that one remains.
        EXPECT_EQ(BLE__he_face(S_), face_) << "the face itself stays";
    }

    solid body_;
    FACE_s* face_ = nullptr;
    HALFEDGE_s* S_ = nullptr;
    BLE_interval* interval_ = nullptr;
    std::vector<HALFEDGE_s*> loop_before_;
    std::array<int, 3> counts_before_{};
};

TEST_F(SpokeFace, LoopThatDoesNotAlternateIsRefusedBeforeAnyChange)
{
    // The last two rows use the fan but enter the loop at the wrong place. Type 28 is accepted at
    // offset 0 and type 27 at offset 2 in the next test, so offsets 1 and 0 here put the two-edge
    // and three-edge vertices out of step.
    struct row {
        const char* name;
        bool fan;
        int type;
        int offset;  // how far S's partner lies forward of S in the face's loop
    };
    for (const row& r : {row{"every vertex of two edges", false, 28, 0}, row{"type 28 one off", true, 28, 1},
                         row{"type 27 two back of the start", true, 27, 0}}) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(build(r.fan));
        HALFEDGE_s* H0 = blended_halfedge(r.type);
        HALFEDGE_s* at = S_;
        for (int i = 0; i < r.offset; ++i) at = at->forward;
        BLE_sheet_pos P = position(H0, at);
        EXPECT_FALSE(BLE__many_edge_vx_surface(nullptr, &P));
        // Neither seam may have been reached, so the loop is judged before any spoke gets a line.
        EXPECT_EQ(spoke_fix.calls, 0);
        EXPECT_EQ(spoke_line_calls, 0);
        expect_face_as_before();
    }
}

TEST_F(SpokeFace, SpokesMeetAtTheRelaxedCentreWithExactRequestsAndGoAfterTheFix)
{
    struct row {
        const char* name;
        int type;
        int offset;
        int request;
    };
    for (const row& r : {row{"type 28 at S", 28, 0, BLE_exact_rb}, row{"type 27 two on", 27, 2, BLE_exact_rb},
                         row{"variable radius", 28, 0, BLE_var_rad}}) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(build(true));
        HALFEDGE_s* H0 = blended_halfedge(r.type, r.request);
        HALFEDGE_s* at = S_;
        for (int i = 0; i < r.offset; ++i) at = at->forward;
        BLE_sheet_pos P = position(H0, at);
        // The list is kept so that the test can tell whether the same one, still empty, is current
        // after the nested fix.
        LIST_s* coded_before = BLE_start_coded_nodes();
        EXPECT_TRUE(BLE__many_edge_vx_surface(nullptr, &P));

        ASSERT_EQ(spoke_fix.calls, 1);
        EXPECT_TRUE(spoke_fix.nested);
        EXPECT_EQ(spoke_fix.n_vertex_blends, 0);
        ASSERT_NE(spoke_fix.flags, nullptr);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(spoke_fix.flags[i], 0);
        // The first spoke is a spur and splits nothing, while the other two each add a face. The
        // body with its fan has 4 faces, so the fix must see 6.
        EXPECT_EQ(spoke_fix.faces, counts_before_[0] + 2);
        ASSERT_EQ(spoke_fix.spokes, 3);
        EXPECT_NEAR(spoke_fix.centre.x, meet.x, 1e-9);
        EXPECT_NEAR(spoke_fix.centre.y, meet.y, 1e-9);
        EXPECT_NEAR(spoke_fix.centre.z, meet.z, 1e-9);
        std::set<FACE_s*> sectors(spoke_fix.sector_faces.begin(), spoke_fix.sector_faces.end());
        EXPECT_EQ(sectors.size(), 3u);
        for (std::size_t i = 0; i < spoke_fix.requests.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "spoke " << i);
            const BLE_parameters& p = spoke_fix.requests[i];
            EXPECT_EQ(p.type, BLE_exact_rb);
            EXPECT_EQ(p.tolerance, 0.0);
            // Only the size of the range is compared, since its sign may differ from the 0.001 of
            // the request.
            for (double range : p.ranges) EXPECT_NEAR(std::fabs(range), 0.001, 1e-12);
            EXPECT_EQ(spoke_fix.spoke_vertex_types[2 * i], 5);
            EXPECT_EQ(spoke_fix.spoke_vertex_types[2 * i + 1], 30);
        }
        EXPECT_EQ(LIS_length(BLE_coded_nodes()), 0);
        EXPECT_EQ(BLE_coded_nodes(), coded_before);
        EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
        EXPECT_EQ(counts(), counts_before_);
    }
}

TEST_F(SpokeFace, FailureAfterTheSpokesRemovesThemAll)
{
    // The first row stops before the nested fix, hence 0 calls. The third answers true and yet
    // must count as a failure because of its coded node. The fourth leaves the clean-up with a
    // spoke already gone.
    struct row {
        const char* name;
        int line_refused_at;
        bool answer;
        bool coded;
        bool erase;
        int fix_calls;
    };
    for (const row& r : {row{"second spoke's line refused", 1, true, false, false, 0},
                         row{"nested fix fails", -1, false, false, false, 1},
                         row{"nested fix succeeds but records a failure", -1, true, true, false, 1},
                         row{"nested fix erases a spoke and fails", -1, false, false, true, 1}}) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        // The switches are set after SetUp, which would reset them.
        spoke_line_refused_at = r.line_refused_at;
        spoke_fix.answer = r.answer;
        spoke_fix.add_coded_node = r.coded;
        spoke_fix.erase_a_spoke = r.erase;
        ASSERT_NO_FATAL_FAILURE(build(true));
        BLE_sheet_pos P = position(blended_halfedge(28), S_);
        BLE_start_coded_nodes();
        BLE_add_coded_node(BLE_err_tangent, nullptr);  // an earlier entry stays
        EXPECT_FALSE(BLE__many_edge_vx_surface(nullptr, &P));
        EXPECT_EQ(spoke_fix.calls, r.fix_calls);
        // Just the earlier entry may remain. In the third row the nested fix adds one of its own,
        // and a length of 2 would mean that it had leaked into the caller's list.
        EXPECT_EQ(LIS_length(BLE_coded_nodes()), 1);
        expect_face_as_before();
    }
}

}  // namespace

namespace {

TEST_F(SpokeFace, BuiltNestedFixLeavesNoSpokeBehind)
{
    BLE__set_spoke_fix_seam(nullptr);
    ASSERT_NO_FATAL_FAILURE(build(true));
    BLE_sheet_pos P = position(blended_halfedge(28), S_);
    BLE_start_coded_nodes();
    // Whatever the built fix makes of these spokes, none of them stays, and
    // a failure leaves the face as it was.
    if (BLE__many_edge_vx_surface(nullptr, &P)) {
        EXPECT_TRUE(TOP_check_body(body_.body).empty()) << TOP_describe(TOP_check_body(body_.body));
        EXPECT_EQ(counts(), counts_before_);
    } else {
        expect_face_as_before();
    }
}

}  // namespace

namespace {

TEST_F(SpokeFace, CentreOffEveryCommonPointFailsAndLeavesNoSpoke)
{
    // The fan is built on the three parallel planes, so the loop alternates as required and the
    // missing common point is what makes the call fail.
    ASSERT_NO_FATAL_FAILURE(build(true, false));
    BLE_sheet_pos P = position(blended_halfedge(28), S_);
    EXPECT_FALSE(BLE__many_edge_vx_surface(nullptr, &P));
    // No line has been asked for, so the failure comes before the first spoke gets its geometry
    // and the nested fix is not reached either.
    EXPECT_EQ(spoke_line_calls, 0);
    EXPECT_EQ(spoke_fix.calls, 0);
    expect_face_as_before();
}

}  // namespace
