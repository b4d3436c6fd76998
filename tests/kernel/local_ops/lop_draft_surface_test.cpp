// The draft surface of a side of the fixture cube drafted about its bottom
// edge (direction +z, 10 degrees): what the constructor is asked (ruling
// distances, fitting values, retries) and how its answers are taken;
// references the draft cannot use; reference edges in loop order; parallel
// normals; edges on surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

struct draft_call {
    double fitting, low, high;
};

std::vector<draft_call>& draft_calls()
{
    static std::vector<draft_call> calls;
    return calls;
}
int& draft_answer()
{
    static int answer = 0;
    return answer;
}
// When set, the recording maker hands on to the constructor itself.
bool& draft_through()
{
    static bool through = false;
    return through;
}

int recording_draft_maker(node** surface, double* parameter, bool* has_parameter, const cvec* start, const cvec* end,
                          node*, vector direction, double angle, bool side, double fitting, double low, double high)
{
    draft_calls().push_back({fitting, low, high});
    if (draft_through())
        return CNS_draft_surface(surface, parameter, has_parameter, start, end, nullptr, direction, angle, side,
                                 fitting, low, high);
    *parameter = 0.0;
    *has_parameter = true;
    *surface = draft_answer() <= 3 ? reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary,
                                                                              {0, 1, 0}))
                                   : nullptr;
    return draft_answer();
}

class DraftSurface : public LopFixture {
protected:
    replace_data rd{};
    FACE_s* side_face = nullptr;   // the face x = side
    EDGE_s* bottom_edge = nullptr; // its edge on z = 0
    static constexpr double ten_degrees = M_PI / 18;

    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        draft_calls().clear();
        draft_answer() = 0;
        draft_through() = false;
        LOP__set_draft_surface_seam(&recording_draft_maker);
        draft_messages().clear();
        ERR_set_report_filter(&draft_record);
        for (int i = 0; i < 6; ++i) {
            const auto* p = reinterpret_cast<const PLANE_s*>(face(i)->surface);
            if (std::fabs(p->pvec.x - side) < 1e-12 && std::fabs(std::fabs(p->normal.x) - 1) < 1e-12) side_face = face(i);
        }
        ASSERT_NE(side_face, nullptr);
        for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop))
            if (h->vertex->point->pvec.z == 0 && h->other->vertex->point->pvec.z == 0) bottom_edge = h->edge;
        ASSERT_NE(bottom_edge, nullptr);
    }

    void TearDown() override
    {
        LOP__set_draft_surface_seam(nullptr);
        ERR_set_report_filter(nullptr);
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    static std::vector<std::string>& draft_messages()
    {
        static std::vector<std::string> list;
        return list;
    }
    static int draft_record(int, int, const char*, const char*, const char*, const char* format, UTL_args)
    {
        draft_messages().push_back(format);
        return 1;
    }
    static bool draft_said(const std::string& text)
    {
        for (const std::string& m : draft_messages())
            if (m == text) return true;
        return false;
    }

    struct drafted {
        int result = -1;
        char made = -1;
        node* surface = nullptr;
        char self_intersecting = -1;
    };
    drafted draft(double angle, double tolerance, node* reference, bool tell_self_intersection = false)
    {
        drafted out;
        double parameter = 0;
        char flag = 0;
        out.result = get_draft_surface(&out.made, &out.surface, &parameter, &flag, &rd, side_face, reference,
                                       {0, 0, 1}, angle, tolerance, nullptr, false,
                                       tell_self_intersection ? &out.self_intersecting : nullptr, nullptr);
        return out;
    }

    // The side's references preprocessed at angle about the parting plane
    // z = side / 2 with its bottom edge among them: the result, and in
    // surface_faces the faces given draft surfaces (in the caller's frame).
    int preprocess_about_parting(double angle, LIST_s** surface_faces)
    {
        node* parting = n(GDS_create_plane({0, 0, side / 2}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        LIST_s* face_references = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(face_references, parting);
        LIS_append_pointer(face_references, bottom_edge);
        *surface_faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* positions = LIS_create(LIS_integer_type, LIS_temporary);
        return preprocess_surface_references(&rd, faces, references, *surface_faces, parting, side_face,
                                             face_references, positions, {0, 0, 1}, angle, NULL_DOUBLE);
    }
};

TEST_F(DraftSurface, TheConstructorReachesFromTheBottomEdgeOverTheFace)
{
    const DS_temp_scope frame;
    const drafted d = draft(ten_degrees, NULL_DOUBLE, n(bottom_edge));
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.made, 1);
    EXPECT_NE(d.surface, nullptr);
    ASSERT_EQ(draft_calls().size(), 1u);
    const double factor = 1.2 / std::cos(ten_degrees);
    EXPECT_NEAR(draft_calls()[0].low, 0.0, 1e-6 * factor);
    EXPECT_NEAR(draft_calls()[0].high, side * factor, 1e-6 * factor);
    EXPECT_NEAR(factor, 1.218512, 1e-6);
    EXPECT_EQ(draft_calls()[0].fitting, NULL_DOUBLE);
}

TEST_F(DraftSurface, AnswersOfTheConstructor)
{
    struct {
        const char* name;
        int answer;
        double tolerance;
        int result;
        char made;
        std::vector<double> fittings;
        bool marked;
    } const cases[] = {
        {"exact", 0, NULL_DOUBLE, 0, 1, {NULL_DOUBLE}, false},
        {"fitted", 1, 1e-5, 0, 0, {0.5e-5}, false},
        {"apex inside: made, folding", 2, NULL_DOUBLE, 0, 1, {NULL_DOUBLE}, true},
        {"cut back: folding", 3, NULL_DOUBLE, 0, 0, {NULL_DOUBLE}, true},
        {"violated", 4, 1e-5, 1, 0, {0.5e-5}, false},
        {"fit failed without tolerance: asked once", 5, NULL_DOUBLE, 1, 0, {NULL_DOUBLE}, false},
        {"fit failed: asked at half and whole tolerance", 5, 1e-5, 1, 0, {0.5e-5, 1e-5}, false},
        {"unknown answer", 9, NULL_DOUBLE, 1, 0, {NULL_DOUBLE}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        draft_answer() = c.answer;
        const drafted d = draft(ten_degrees, c.tolerance, n(bottom_edge));
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.made, c.made);
        ASSERT_EQ(draft_calls().size(), c.fittings.size());
        for (std::size_t k = 0; k < c.fittings.size(); ++k) EXPECT_DOUBLE_EQ(draft_calls()[k].fitting, c.fittings[k]);
        const LOP_sx_face_data* record = LOP_sx_face_data_of(side_face);
        EXPECT_EQ(record != nullptr, c.marked);
        if (record != nullptr) {
            EXPECT_EQ(record->piece, 0);
            EXPECT_EQ(record->offset, NULL_DOUBLE);
        }
        if (c.answer == 9) {
            EXPECT_TRUE(draft_said("Unknown enum value from CNS_draft_surface"));
        }
    }

    // A caller that asks to be told of folding gets the flag, the face no
    // record.
    TearDown();
    SetUp();
    const DS_temp_scope frame;
    draft_answer() = 2;
    const drafted d = draft(ten_degrees, NULL_DOUBLE, n(bottom_edge), true);
    EXPECT_EQ(d.self_intersecting, 1);
    EXPECT_EQ(LOP_sx_face_data_of(side_face), nullptr);
}

TEST_F(DraftSurface, ANearlyUprightDraftStaysWithinTheModellingSize)
{
    const DS_temp_scope frame;
    const box size = RES_size_box();
    const double reach = size.z.high - size.z.low;
    for (double angle : {M_PI / 2, M_PI / 2 - 1e-9}) {
        draft_calls().clear();
        draft(angle, NULL_DOUBLE, n(bottom_edge));
        ASSERT_EQ(draft_calls().size(), 1u);
        EXPECT_LE(std::fabs(draft_calls()[0].low), reach);
        EXPECT_LE(draft_calls()[0].high, reach);
        EXPECT_GT(draft_calls()[0].high, side) << "still reaching over the face";
    }
}

TEST_F(DraftSurface, ReferencesTheDraftCannotUse)
{
    const DS_temp_scope frame;
    drafted d = draft(ten_degrees, NULL_DOUBLE, nullptr);
    EXPECT_EQ(d.result, 1);
    EXPECT_TRUE(draft_said("Reference entity type not implemented yet"));
    EXPECT_NE(rd.err_topol, nullptr) << "the failure goes to the error topology";
    EXPECT_EQ(rd.state, 0);
    EXPECT_TRUE(draft_calls().empty());

    d = draft(ten_degrees, NULL_DOUBLE, n(face(0)));
    EXPECT_EQ(d.result, 0) << "a face reference takes another face's surface";
    EXPECT_EQ(d.surface, nullptr);
    EXPECT_TRUE(draft_calls().empty());
}

// Only the surfaces a parting line can be taken from are used as such: a
// surface of any other kind is refused as a reference before anything is
// intersected, and named in the error topology.
TEST_F(DraftSurface, SurfacesOfOtherKindsAreRefusedAsReferences)
{
    struct {
        const char* name;
        int type;
    } const cases[] = {
        {"pipe", PIPE_nt},
        {"vertex blend", BLENDED_VERTEX_nt},
        {"blend overlap", BLEND_OVERLAP_nt},
        {"blend boundary", BLEND_BOUND_nt},
        {"silhouette", SILH_SURF_nt},
        {"composite", CPS_nt},
        {"parametric", PARASURF_nt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        node* reference = DS_alloc_node(c.type, 0, DS_temporary, nullptr);
        const drafted d = draft(ten_degrees, NULL_DOUBLE, reference);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.surface, nullptr);
        EXPECT_TRUE(draft_said("Reference entity type not implemented yet"));
        EXPECT_FALSE(draft_said(" The surfaces don't intersect"));
        EXPECT_NE(rd.err_topol, nullptr) << "the refusal goes to the error topology";
        EXPECT_EQ(rd.state, 0);
        EXPECT_TRUE(draft_calls().empty());
    }
}

TEST_F(DraftSurface, ReferenceEdgesInLoopOrder)
{
    const DS_temp_scope frame;
    const std::vector<HALFEDGE_s*> ring = EUL__fins_of_loop(side_face->loop);
    ASSERT_EQ(ring.size(), 4u);
    const auto edges = [](std::vector<HALFEDGE_s*> hs) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (HALFEDGE_s* h : hs) LIS_append_pointer(list, h->edge);
        return list;
    };
    HALFEDGE_s* elsewhere = nullptr;
    for (int i = 0; i < 6; ++i) {
        const auto* p = reinterpret_cast<const PLANE_s*>(face(i)->surface);
        if (std::fabs(p->pvec.x) < 1e-12 && std::fabs(std::fabs(p->normal.x) - 1) < 1e-12)
            elsewhere = face(i)->loop->halfedge;
    }
    ASSERT_NE(elsewhere, nullptr);
    struct {
        const char* name;
        std::vector<HALFEDGE_s*> listed;
        int result;
        std::vector<HALFEDGE_s*> ordered;
        const char* message;
    } const cases[] = {
        {"two in loop order", {ring[1], ring[2]}, 0, {ring[1], ring[2]}, nullptr},
        {"two against loop order", {ring[2], ring[1]}, 0, {ring[1], ring[2]}, nullptr},
        {"three round the loop's start", {ring[0], ring[3], ring[1]}, 0, {ring[3], ring[0], ring[1]}, nullptr},
        {"two apart", {ring[0], ring[2]}, 1, {}, "Multiple edge references must be adjacent"},
        {"an edge of the opposite face", {elsewhere}, 1, {}, "Edge ref must lie in face"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draft_messages().clear();
        LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
        EXPECT_EQ(order_halfedges(out, edges(c.listed), side_face), c.result);
        if (c.result == 0) {
            ASSERT_EQ(LIS_length(out), static_cast<int>(c.ordered.size()));
            for (std::size_t k = 0; k < c.ordered.size(); ++k)
                EXPECT_EQ(LIS_pointer_at(out, static_cast<int>(k) + 1), n(c.ordered[k]));
        }
        if (c.message != nullptr) {
            EXPECT_TRUE(draft_said(c.message));
        }
    }
}

TEST_F(DraftSurface, NormalsParallelByTheKindOfSurface)
{
    const DS_temp_scope frame;
    node* plane = n(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
    node* other_plane = n(GDS_create_plane({0, 0, 1}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
    node* cylinder = n(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    const auto tilted = [](double radians) { return vector{std::cos(radians), std::sin(radians), 0}; };
    const double degree = M_PI / 180;
    struct {
        const char* name;
        node* second;
        double apart;
        bool parallel;
    } const cases[] = {
        {"two planes within the angular precision", other_plane, 0.5 * RES_angular(), true},
        {"two planes beyond it", other_plane, 3 * RES_angular(), false},
        {"a plane and a cylinder 0.1 degree apart", cylinder, 0.1 * degree, true},
        {"a plane and a cylinder 0.3 degree apart", cylinder, 0.3 * degree, false},
        {"opposite normals", cylinder, M_PI, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normals_parallel(tilted(0), tilted(c.apart), plane, c.second), c.parallel);
    }
}

TEST_F(DraftSurface, EdgesOnASurface)
{
    const DS_temp_scope frame;
    bounded_curve curve{};
    EXPECT_TRUE(edge_on_surface(bottom_edge, side_face->surface, &curve));
    ASSERT_NE(curve.start, nullptr);
    EXPECT_NEAR(curve.start->pvec.z, 0.0, 1e-12);
    node* far = n(GDS_create_plane({2 * side, 0, 0}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
    EXPECT_FALSE(edge_on_surface(bottom_edge, far, nullptr));
}

}  // namespace

namespace {

// The side's bottom edge split at its middle gives the side two reference
// edges on one line: their draft surfaces (at angle 0 the side's own plane)
// touch at the vertex between them, and the side is split there along the
// reversed draft direction.
TEST_F(DraftSurface, AFaceWithTwoTouchingReferencesIsSplitBetweenThem)
{
    const DS_temp_scope frame;
    LOP__set_draft_surface_seam(nullptr);
    const auto* line = reinterpret_cast<const LINE_s*>(bottom_edge->curve);
    ASSERT_EQ(DS_node_type(bottom_edge->curve), LINE_nt);
    const vector from = bottom_edge->halfedge->other->vertex->point->pvec;
    const vector to = bottom_edge->halfedge->vertex->point->pvec;
    const vector middle = 0.5 * (from + to);
    const cvec at{bottom_edge->curve, middle, dot(middle - line->pvec, line->direction)};
    EDGE_s* second = nullptr;
    VERTEX_s* between = nullptr;
    MOD_split_edge_at_point(&second, &between, bottom_edge, true, at);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(between, nullptr);

    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* positions = LIS_create(LIS_integer_type, LIS_temporary);
    for (EDGE_s* e : {bottom_edge, second}) {
        LIS_append_pointer(faces, side_face);
        LIS_append_pointer(references, e);
        LIS_append_pointer(edges, e);
        LIS_append_integer(positions, LIS_length(faces));
    }
    EXPECT_EQ(preprocess_multiple_references(&rd, faces, references, side_face, edges, positions, {0, 0, 1}, 0.0,
                                             1e-5),
              0);
    EXPECT_EQ(faces_of(body).size(), 7u);
    ASSERT_EQ(LIS_length(faces), 2);
    auto* first_piece = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, 1));
    auto* second_piece = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, 2));
    EXPECT_NE(first_piece, second_piece) << "each reference names its own piece";
    for (FACE_s* piece : {first_piece, second_piece}) {
        const LOP_trial_record* trial = LOP_get_trial_data(n(piece));
        ASSERT_NE(trial, nullptr);
        EXPECT_EQ(DS_node_type(trial->geometry), PLANE_nt);
    }
    // The split edge runs up from the vertex between the references.
    EDGE_s* split = nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(first_piece->loop))
        if (h->other->loop->face == second_piece) split = h->edge;
    ASSERT_NE(split, nullptr);
    const auto* mark = static_cast<const unsigned char*>(DS_find_ephemeral(split, LOP_eph_smoothness));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, 1) << "the surfaces touch along it";
    ASSERT_NE(LOP_get_trial_data(n(split)), nullptr);
    const LOP_trial_record* point = LOP_get_trial_data(n(between));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->geometry, n(between->point));
    for (EDGE_s* e : {bottom_edge, second}) {
        const LOP_trial_record* trial = LOP_get_trial_data(n(e));
        ASSERT_NE(trial, nullptr);
        EXPECT_EQ(trial->geometry, e->curve) << "an exact reference edge keeps its curve";
    }
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));

    // The vertex between the references is a hinge of the two pieces; a
    // top corner of a piece is not (its reference does not end there).
    LOP_remove_trial_pt_on_vx(between);
    EXPECT_TRUE(vertex_is_hinge(between, faces, references, nullptr));
    VERTEX_s* corner = nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(first_piece->loop))
        if (h->vertex->point->pvec.z > side / 2) corner = h->vertex;
    ASSERT_NE(corner, nullptr);
    EXPECT_FALSE(vertex_is_hinge(corner, faces, references, nullptr));

    // At the hinge the split edge, where the pieces' surfaces touch, is
    // given the line down the surface again.
    LOP_remove_trial_cu_on_ed(split);
    LOP_set_edge_smoothness(split, false);
    check_edges_at_vertex(between, {0, 0, 1}, 1e-5, faces, references, body);
    const LOP_trial_record* down = LOP_get_trial_data(n(split));
    ASSERT_NE(down, nullptr);
    ASSERT_EQ(DS_node_type(down->geometry), LINE_nt);
    const vector along = reinterpret_cast<const LINE_s*>(down->geometry)->direction;
    EXPECT_NEAR(along.z, -1.0, 1e-12) << "against the draft direction";
    EXPECT_EQ(*static_cast<const unsigned char*>(DS_find_ephemeral(split, LOP_eph_smoothness)), 1);
}

}  // namespace

namespace {

// The side drafted about the parting plane z = side / 2 with its bottom
// edge, off the plane, among its references: the edge gets a sliver face
// whose draft surface is tried from pi/2 down to the draft angle.
TEST_F(DraftSurface, APartingSurfaceGivesEdgesOffItSliverFaces)
{
    struct {
        const char* name;
        double angle;
        int result;
        std::size_t calls;
    } const cases[] = {
        {"upright: the sliver is tried once", M_PI / 2, 0, 2},
        {"beyond upright: refused", 2.0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        LIST_s* surface_faces = nullptr;
        EXPECT_EQ(preprocess_about_parting(c.angle, &surface_faces), c.result);
        EXPECT_EQ(draft_calls().size(), c.calls);
        const box size = RES_size_box();
        const double reach = size.z.high - size.z.low;
        for (const draft_call& call : draft_calls()) {
            EXPECT_LE(std::fabs(call.low), reach);
            EXPECT_LE(std::fabs(call.high), reach);
        }
        ASSERT_GE(LIS_length(surface_faces), 1);
        EXPECT_EQ(LIS_pointer_at(surface_faces, 1), n(side_face));
        EXPECT_NE(LOP_get_trial_data(n(side_face)), nullptr);
        if (c.result == 0) {
            ASSERT_EQ(LIS_length(surface_faces), 2);
            auto* sliver = reinterpret_cast<FACE_s*>(LIS_pointer_at(surface_faces, 2));
            EXPECT_EQ(sliver->surface, side_face->surface) << "the sliver lies on the face's own surface";
            EXPECT_NE(LOP_get_trial_data(n(sliver)), nullptr);
            EXPECT_EQ(faces_of(body).size(), 7u);
            EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        }
    }
}

// The tags of the planes the folding maker made, in call order.
std::vector<int>& folding_planes()
{
    static std::vector<int> tags;
    return tags;
}

// A maker whose first surface (the drafted face's own) is fitted and whose
// later ones (the sliver's) all fold over themselves; each is a plane of
// the part, so that its deletion shows.
int folding_draft_maker(node** surface, double* parameter, bool* has_parameter, const cvec*, const cvec*, node*,
                        vector, double, bool, double fitting, double low, double high)
{
    draft_calls().push_back({fitting, low, high});
    *parameter = 0.0;
    *has_parameter = true;
    *surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_permanent, {0, 1, 0}));
    folding_planes().push_back(DS_tag_of_node(*surface));
    return folding_planes().size() == 1 ? CNS_draft_fitted : CNS_draft_cut_back;
}

TEST_F(DraftSurface, SliverSurfacesThatFoldOverThemselvesAreDeleted)
{
    // Every angle tried for the sliver of the bottom edge gives a surface
    // that intersects itself: none is kept, the sliver has no trial
    // surface, and the face's own draft surface stays.
    LOP__set_draft_surface_seam(&folding_draft_maker);
    folding_planes().clear();
    const DS_temp_scope frame;
    LIST_s* surface_faces = nullptr;
    EXPECT_EQ(preprocess_about_parting(ten_degrees, &surface_faces), 0)
        << "a folding sliver surface leaves the sliver as it is";
    ASSERT_GE(folding_planes().size(), 3u) << "the face's surface and several sliver attempts";
    EXPECT_NE(DS_node_of_tag(folding_planes().front()), nullptr) << "the face's own draft surface";
    for (std::size_t k = 1; k < folding_planes().size(); ++k)
        EXPECT_EQ(DS_node_of_tag(folding_planes()[k]), nullptr) << "sliver attempt " << k << " is deleted";
    ASSERT_EQ(LIS_length(surface_faces), 2);
    EXPECT_EQ(LOP_get_trial_data(LIS_pointer_at(surface_faces, 2)), nullptr);
}

}  // namespace

namespace {

class DraftFaces : public DraftSurface {
protected:
    // The routine a not-available failure stopped at;
    // empty when the call returned.
    static std::string draft_stopped_at(const std::function<void()>& action)
    {
        return ERR_protect(
            [&] {
                action();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) {
                    ADD_FAILURE() << "unexpected failure in " << r.routine;
                    return std::string("?");
                }
                return std::string(r.routine);
            });
    }

    // The side split in two coplanar halves by an upright edge at its
    // middle: the new half, the upright edge and the side's bottom edge.
    void split_side_upright(FACE_s** other_half, EDGE_s** upright_edge, EDGE_s** bottom)
    {
        std::vector<VERTEX_s*> middles;
        std::vector<HALFEDGE_s*> across;
        for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop)) {
            const vector a = h->other->vertex->point->pvec, b = h->vertex->point->pvec;
            if (a.z != b.z) continue;
            const auto* line = reinterpret_cast<const LINE_s*>(h->edge->curve);
            const vector middle = 0.5 * (a + b);
            EDGE_s* piece = nullptr;
            VERTEX_s* v = nullptr;
            MOD_split_edge_at_point(&piece, &v, h->edge, true, {h->edge->curve, middle, dot(middle - line->pvec, line->direction)});
            ASSERT_NE(v, nullptr);
            middles.push_back(v);
        }
        ASSERT_EQ(middles.size(), 2u);
        HALFEDGE_s* a = nullptr;
        HALFEDGE_s* z = nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop)) {
            if (h->vertex == middles[0]) a = h;
            if (h->vertex == middles[1]) z = h;
        }
        ASSERT_TRUE(a != nullptr && z != nullptr);
        HALFEDGE_s* upright = EUL_make_edge_face(a, z);
        *upright_edge = upright->edge;
        const vector p = middles[0]->point->pvec, q = middles[1]->point->pvec;
        ASSERT_EQ(MOD_attach_geometry(n(upright->edge), n(GDS_create_line(p, (1.0 / side) * (q - p), DS_permanent)), 0), 1);
        FACE_s* half = *other_half = upright->loop->face == side_face ? upright->other->loop->face : upright->loop->face;
        const auto* plane = reinterpret_cast<const PLANE_s*>(side_face->surface);
        ASSERT_EQ(MOD_attach_geometry(n(half), n(GDS_create_plane(plane->pvec, plane->normal, DS_permanent, plane->x_axis)), 0), 1);
        ASSERT_EQ(faces_of(body).size(), 7u);
        EDGE_s*& reference = *bottom;
        reference = nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop))
            if (h->vertex->point->pvec.z == 0 && h->other->vertex->point->pvec.z == 0) reference = h->edge;
        ASSERT_NE(reference, nullptr);
    }

    // The volume a body of planar faces encloses: the loops' vertex fans
    // summed as signed tetrahedra from the origin (the loops of a sound
    // body cross each edge once each way, so the sum's size is the volume).
    static double enclosed_volume(const BODY_s* b)
    {
        double sum = 0;
        for (FACE_s* f : faces_of(b))
            for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                const std::vector<HALFEDGE_s*> fins = EUL__fins_of_loop(l);
                for (std::size_t i = 1; i + 1 < fins.size(); ++i)
                    sum += dot(fins[0]->vertex->point->pvec,
                               cross(fins[i]->vertex->point->pvec, fins[i + 1]->vertex->point->pvec));
            }
        return std::fabs(sum) / 6;
    }

    int run(const std::vector<FACE_s*>& fs, const std::vector<node*>& refs, std::string* stopped = nullptr)
    {
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : fs) LIS_append_pointer(faces, f);
        for (node* r : refs) LIS_append_pointer(references, r);
        int result = -1;
        const std::string at = draft_stopped_at(
            [&] { result = LOP_draft_faces(&rd, body, faces, references, {0, 0, 1}, ten_degrees, 0, 1e-5, 0); });
        if (stopped != nullptr) *stopped = at;
        return result;
    }
};

TEST_F(DraftFaces, RefusalsBeforeAnyReplacement)
{
    const DS_temp_scope frame;
    add_stored_tags();
    rd.state = 5;
    EXPECT_EQ(run({}, {}), 0);
    EXPECT_EQ(rd.state, 0) << "an empty list";

    // A face reference to a face that is not drafted.
    EXPECT_EQ(run({side_face}, {n(face(1))}), 1);
    EXPECT_EQ(rd.state, 0);
    ASSERT_NE(rd.err_topol, nullptr);
    EXPECT_EQ(LIS_length(rd.err_topol), 1);
    EXPECT_TRUE(draft_calls().empty()) << "no draft surface";
    LIS_free(rd.err_topol);
    rd.err_topol = nullptr;

    // A null reference: the face is recorded and nothing is replaced.
    std::string stopped;
    EXPECT_EQ(run({side_face}, {nullptr}, &stopped), 0);
    EXPECT_EQ(stopped, "");
    EXPECT_TRUE(draft_said("Reference entity type not implemented yet"));
    EXPECT_EQ(rd.state, 3);
    EXPECT_EQ(rd.kind, 1);
}

// A record that still holds the error list of an earlier refusal: the next
// draft frees that list rather than dropping it, and lists only its own
// faults.
TEST_F(DraftFaces, AnEarlierErrorListOnTheRecordIsFreedNotDropped)
{
    const DS_temp_scope frame;
    add_stored_tags();
    EXPECT_EQ(run({side_face}, {n(face(1))}), 1);
    LIST_s* earlier = rd.err_topol;
    ASSERT_NE(earlier, nullptr);
    ASSERT_EQ(LIS_length(earlier), 1);

    EXPECT_EQ(run({side_face}, {n(face(1))}), 1);
    ASSERT_NE(rd.err_topol, nullptr);
    EXPECT_EQ(LIS_length(rd.err_topol), 1) << "only this call's fault";
    EXPECT_TRUE(rd.err_topol == earlier || !DS_validate(earlier, 1000)) << "the earlier list is still allocated";
    LIS_free(rd.err_topol);
    rd.err_topol = nullptr;
}

// The side split in two coplanar halves by an upright edge: the second
// half naming the first as its reference is merged into it before any
// surface is made.
TEST_F(DraftFaces, AFaceNamingItsNeighbourIsMergedIntoIt)
{
    const DS_temp_scope frame;
    FACE_s* half = nullptr;
    EDGE_s* upright = nullptr;
    EDGE_s* reference = nullptr;
    ASSERT_NO_FATAL_FAILURE(split_side_upright(&half, &upright, &reference));
    draft_through() = true;
    std::string stopped;
    const int result = run({side_face, half}, {n(reference), n(side_face)}, &stopped);
    EXPECT_EQ(faces_of(body).size(), 6u) << "the half is merged back";
    EXPECT_EQ(draft_calls().size(), 1u) << "one draft surface";
    EXPECT_EQ(stopped, "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rd.state, 0);
    // The bottom edge stays; the top edge leans in or out by side tan 10.
    int top_corners = 0;
    for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop)) {
        const vector at = h->vertex->point->pvec;
        if (at.z < side / 2) {
            EXPECT_NEAR(at.x, side, 1e-9);
        } else {
            ++top_corners;
            EXPECT_NEAR(std::fabs(at.x - side), side * std::tan(ten_degrees), 1e-7);
        }
    }
    EXPECT_EQ(top_corners, 2);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// The same halves with their common edge standing in the references list
// (as the reference of a null entry): neither is merged, and the second
// takes the first's draft surface, made once.
TEST_F(DraftFaces, ACommonEdgeListedAsReferenceKeepsBothHalvesOnOneSurface)
{
    const DS_temp_scope frame;
    FACE_s* half = nullptr;
    EDGE_s* upright = nullptr;
    EDGE_s* reference = nullptr;
    ASSERT_NO_FATAL_FAILURE(split_side_upright(&half, &upright, &reference));
    draft_through() = true;
    std::string stopped;
    const int result = run({side_face, half, nullptr}, {n(reference), n(side_face), n(upright)}, &stopped);
    EXPECT_EQ(stopped, "");
    EXPECT_EQ(faces_of(body).size(), 7u) << "no merge";
    EXPECT_EQ(draft_calls().size(), 1u) << "one draft surface for both";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// Halves that share two edges (the upright one split at its middle), the
// first of them round the first half's loop standing in the references
// list: the halves are not merged through the other shared edge, which
// would leave the listed edge inside one face.
TEST_F(DraftFaces, TheFirstCommonEdgeListedAsReferenceStopsTheMerge)
{
    const DS_temp_scope frame;
    FACE_s* half = nullptr;
    EDGE_s* upright = nullptr;
    EDGE_s* reference = nullptr;
    ASSERT_NO_FATAL_FAILURE(split_side_upright(&half, &upright, &reference));
    const HALFEDGE_s* u = upright->halfedge;
    const vector middle = 0.5 * (u->vertex->point->pvec + u->other->vertex->point->pvec);
    const auto* line = reinterpret_cast<const LINE_s*>(upright->curve);
    EDGE_s* piece = nullptr;
    VERTEX_s* v = nullptr;
    MOD_split_edge_at_point(&piece, &v, upright, true, {upright->curve, middle, dot(middle - line->pvec, line->direction)});
    ASSERT_NE(v, nullptr);
    EDGE_s* first_common = nullptr;
    int common = 0;
    for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop))
        if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == half) {
            if (first_common == nullptr) first_common = h->edge;
            ++common;
        }
    ASSERT_EQ(common, 2);
    draft_through() = true;
    std::string stopped;
    run({side_face, half, nullptr}, {n(reference), n(side_face), n(first_common)}, &stopped);
    EXPECT_EQ(stopped, "");
    EXPECT_EQ(faces_of(body).size(), 7u) << "no merge";
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// Reference edges of one face that do not follow each other round its loop
// are refused before anything is split.
TEST_F(DraftFaces, ReferenceEdgesOfOneFaceMustBeAdjacent)
{
    const DS_temp_scope frame;
    EDGE_s* top = nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop))
        if (h->vertex->point->pvec.z == side && h->other->vertex->point->pvec.z == side) top = h->edge;
    ASSERT_NE(top, nullptr);
    std::string stopped;
    EXPECT_EQ(run({side_face, side_face}, {n(bottom_edge), n(top)}, &stopped), 1);
    EXPECT_EQ(stopped, "");
    EXPECT_TRUE(draft_said("Multiple edge references must be adjacent"));
    EXPECT_EQ(faces_of(body).size(), 6u) << "nothing split";
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

}  // namespace

namespace {

// The side x = side drafted by 10 degrees about its bottom edge, and about
// the parting plane z = side / 2, with either sign of the angle.
TEST_F(DraftFaces, ASideLeansAboutItsReference)
{
    const double lean = side * std::tan(ten_degrees);
    struct {
        const char* name;
        bool parting;
        double sign;
    } const cases[] = {
        {"about the bottom edge", false, 1},
        {"about the bottom edge, the other way", false, -1},
        {"about the parting plane", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        draft_through() = true;
        node* reference = c.parting ? n(GDS_create_plane({0, 0, side / 2}, {0, 0, 1}, DS_permanent, {1, 0, 0}))
                                    : n(bottom_edge);
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, side_face);
        LIS_append_pointer(references, reference);
        int result = -1;
        const std::string stopped = draft_stopped_at([&] {
            result = LOP_draft_faces(&rd, body, faces, references, {0, 0, 1}, c.sign * ten_degrees, 0, 1e-5, 0);
        });
        ASSERT_EQ(stopped, "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rd.state, 0);
        int vertices = 0, edges = 0;
        for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) ++vertices;
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) ++edges;
        EXPECT_EQ(vertices, 8);
        EXPECT_EQ(edges, 12);
        EXPECT_EQ(faces_of(body).size(), 6u);
        // Top corners and bottom corners move apart by the lean over the
        // face's height; the reference stays.
        double top_x = 0, bottom_x = 0;
        for (HALFEDGE_s* h : EUL__fins_of_loop(side_face->loop))
            (h->vertex->point->pvec.z > side / 2 ? top_x : bottom_x) += 0.5 * h->vertex->point->pvec.x;
        EXPECT_NEAR(std::fabs(top_x - bottom_x), lean, 1e-7);
        const double cube_volume = side * side * side;
        if (c.parting) {
            EXPECT_NEAR(top_x + bottom_x, 2 * side, 1e-7) << "the parting line stays";
            EXPECT_NEAR(enclosed_volume(body), cube_volume, 1e-9 * cube_volume) << "as much added as taken";
        } else {
            EXPECT_NEAR(bottom_x, side, 1e-9) << "the bottom edge stays";
            // A wedge of half the lean over the face's area taken or added.
            EXPECT_NEAR(enclosed_volume(body), cube_volume * (1 - c.sign * std::tan(ten_degrees) / 2),
                        1e-9 * cube_volume);
        }
        const auto* plane = reinterpret_cast<const PLANE_s*>(side_face->surface);
        ASSERT_EQ(DS_node_type(side_face->surface), PLANE_nt);
        EXPECT_NEAR(std::fabs(plane->normal.x), std::cos(ten_degrees), 1e-9);
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
        EXPECT_EQ(TCH_check_part(n(body), false, true), 0);
    }
}

}  // namespace

namespace {

// The draft surface of the n-th call fails; the others are the constructor's.
int& lop_dsurf_failing_call()
{
    static int n = 0;
    return n;
}
int lop_dsurf_nth_fails_maker(node** surface, double* parameter, bool* has_parameter, const cvec* start,
                              const cvec* end, node* curve, vector direction, double angle, bool side, double fitting,
                              double low, double high)
{
    draft_calls().push_back({fitting, low, high});
    if (static_cast<int>(draft_calls().size()) == lop_dsurf_failing_call()) {
        *surface = nullptr;
        return 4;
    }
    return CNS_draft_surface(surface, parameter, has_parameter, start, end, curve, direction, angle, side, fitting,
                             low, high);
}

// The side listed three times, once for each third of its bottom edge: it
// is split between the first two references, then the draft surface of
// the third fails. Each face that repeats in the list is preprocessed once;
// a piece split off it, listed in its place, is not preprocessed again, so
// the failure stays the draft's answer and the body is put back.
TEST_F(DraftFaces, AFailureSplittingARepeatedFaceIsNotLostToItsPieces)
{
    const DS_temp_scope frame;
    std::vector<EDGE_s*> thirds{bottom_edge};
    for (int k = 1; k <= 2; ++k) {
        EDGE_s* e = thirds.back();
        const auto* line = reinterpret_cast<const LINE_s*>(e->curve);
        const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
        const vector at = a + (1.0 / (4 - k)) * (b - a);
        EDGE_s* piece = nullptr;
        VERTEX_s* v = nullptr;
        MOD_split_edge_at_point(&piece, &v, e, true, {e->curve, at, dot(at - line->pvec, line->direction)});
        ASSERT_NE(piece, nullptr);
        thirds.push_back(piece);
    }
    lop_dsurf_failing_call() = 3;
    LOP__set_draft_surface_seam(&lop_dsurf_nth_fails_maker);
    std::string stopped;
    EXPECT_EQ(run({side_face, side_face, side_face}, {n(thirds[0]), n(thirds[1]), n(thirds[2])}, &stopped), 1);
    EXPECT_EQ(stopped, "");
    EXPECT_EQ(draft_calls().size(), 3u) << "the side is split once and the third surface fails";
    EXPECT_EQ(faces_of(body).size(), 6u) << "the failed draft leaves the body as it was";
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

}  // namespace
