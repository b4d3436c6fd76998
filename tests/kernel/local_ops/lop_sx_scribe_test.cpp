// Scribing faces whose new surfaces fold over themselves: the pre-replace
// pass over marked faces (refused and failing constructions), the scribing
// of the cube's top into a kept face and a doomed piece, the transfer face
// a lone face lacks, and which halfedge of a piece a hole crosses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/construct/cns.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

// Fixture for the scribing tests. Between SetUp and TearDown a report filter records the messages,
// so a test can ask afterwards what was said. Some tests call the two by hand to get a fresh body
// for each case.
class SxScribe : public LopFixture {
protected:
    replace_data rd{};

    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        // The list is static and would otherwise still hold the messages of an earlier test or
        // case. It is emptied before the filter can add to it.
        sx_scribe_messages().clear();
        ERR_set_report_filter(&sx_scribe_record);
    }

    void TearDown() override
    {
        // The filter is global state, so it is taken off before the base tears down and does not
        // stay set for other tests.
        ERR_set_report_filter(nullptr);
        LopFixture::TearDown();
    }

    static std::vector<std::string>& sx_scribe_messages()
    {
        static std::vector<std::string> list;
        return list;
    }
    // Static, because the filter is a plain function pointer. Only the format is kept, without its
    // arguments filled in.
    static int sx_scribe_record(int, int, const char*, const char*, const char*, const char* format, UTL_args)
    {
        sx_scribe_messages().push_back(format);
        return 1;
    }
    // Compares whole formats, not parts of them, and finds a message reported at any time since
    // the last SetUp.
    static bool said(const std::string& text)
    {
        for (const std::string& m : sx_scribe_messages())
            if (m == text) return true;
        return false;
    }

    // A straight piece from a to b on a trimmed line.
    static LOP_cvec_pair straight(vector a, vector b)
    {
        // The points must differ, as the direction is divided by their distance. With a unit
        // direction the line's parameter is a length, so the trimmed piece runs from 0 to l.
        const vector d = b - a;
        const double l = std::sqrt(dot(d, d));
        LINE_s* line = GDS_create_line(a, (1.0 / l) * d, DS_temporary);
        node* c = reinterpret_cast<node*>(
            GDS_create_trimmed_curve(reinterpret_cast<node*>(line), a, b, 0.0, l, DS_temporary));
        LOP_cvec_pair p{};
        // Fills both ends of the pair. A bounded_curve holds pointers to these ends, so the caller
        // has to keep the returned pair in a variable for as long as the curve is used.
        CNS_bound_whole_curve(&p.start, &p.end, c);
        return p;
    }

    // The halfedge of the face's loop whose ends both satisfy the test.
    template <class Test>
    static HALFEDGE_s* halfedge_where(const FACE_s* f, Test test)
    {
        // Walks the face's first loop only. Both ends must pass, so an edge that merely touches
        // the tested line at one vertex is not taken; with no match the result is null.
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
            if (test(h->vertex->point->pvec) && test(h->other->vertex->point->pvec)) return h;
        return nullptr;
    }
};

TEST_F(SxScribe, MarkedFacesWithoutRecordsAreDoomedOrLeftAsTheOperationSays)
{
    struct {
        const char* name;
        int kind;
        bool doomed;
        const char* message;
    } const cases[] = {
        {"an offset face is doomed whole", 0, true, nullptr},
        {"a refused draft is a warning", 1, false, "Did not process self-x draft surface"},
        {"another operation runs as an offset", 4, true, "Operation not implemented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once, so each case first tears that state down and builds a
        // new one. The last one is left for gtest's own TearDown.
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        LIST_s* new_faces = LIS_create(LIS_pointer_type, LIS_temporary);
        unsigned char marked = 0;
        // A run before any face has a record: it succeeds and reports that nothing was marked.
        EXPECT_TRUE(LOP__pre_replace_repair(&marked, new_faces, &rd, body));
        EXPECT_EQ(marked, 0) << "no marked face";

        rd.kind = c.kind;
        if (c.kind == 1) rd.draft.direction = {0, 0, 1};
        FACE_s* top = face(1);
        // The draft case passes no offset, the others pass 0.001. No trial surface is set on the
        // face in any case.
        attach_face_data(top, 0, c.kind == 1 ? NULL_DOUBLE : 0.001);
        EXPECT_TRUE(LOP__pre_replace_repair(&marked, new_faces, &rd, body));
        EXPECT_EQ(marked, 1);
        // The refused draft still returns true and counts the face as marked; only the doomed flag
        // and the message tell it from the other cases.
        EXPECT_EQ(LOP_sx_face_data_of(top)->doomed != 0, c.doomed);
        EXPECT_EQ(LIS_length(new_faces), 0);
        if (c.message != nullptr) {
            EXPECT_TRUE(said(c.message));
        }
    }
}

// The curve runs along x = side / 2 from y = -side / 2 to y = 1.5 * side, half a side beyond the
// top at both ends, so it cuts right across. The six faces become seven.
TEST_F(SxScribe, ScribingTheTopKeepsTheFaceAndDoomsTheNewPiece)
{
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    attach_face_data(top, 0, NULL_DOUBLE);
    const LOP_cvec_pair piece = straight({side / 2, -side / 2, side}, {side / 2, 1.5 * side, side});
    // Holds the addresses of the pair's ends, so piece must outlive it.
    const bounded_curve curve{&piece.start, &piece.end};
    LIST_s* new_faces = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_TRUE(scribe_self_int_face(new_faces, top, 1, &curve, 0, true, &rd));

    ASSERT_EQ(LIS_length(new_faces), 1);
    auto* made = reinterpret_cast<FACE_s*>(LIS_pointer_at(new_faces, 1));
    EXPECT_EQ(faces_of(body).size(), 7u);
    EXPECT_EQ(LOP_sx_face_data_of(top)->doomed, 0) << "the original face stays";
    const LOP_sx_face_data* record = LOP_sx_face_data_of(made);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->piece, 1);
    EXPECT_EQ(record->doomed, 1);
    // The new piece carries the tag of the face it was cut from, which lets later steps trace it
    // back.
    const auto* original = static_cast<const int*>(DS_find_ephemeral(made, LOP_eph_original_tag));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(*original, DS_tag_of_node(top));

    // The new edge lies on the curve and survives; the piece's edges beside
    // it survive as well, the one across goes.
    HALFEDGE_s* on = halfedge_where(made, [](vector p) { return std::fabs(p.x - side / 2) < 1e-9; });
    ASSERT_NE(on, nullptr);
    // The edge found is the one shared by the two halves: the new piece on one side and the
    // original top on the other.
    ASSERT_EQ(on->other->loop->face, top);
    const LOP_sx_edge_data* c = LOP_sx_edge_data_of(on->edge);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->on_curve, 1);
    EXPECT_EQ(c->kind, LOP_sx_edge_goes);
    // The piece has four edges. The two next to the cut survive, while the one reached by two
    // steps forward, opposite the cut, goes.
    EXPECT_EQ(LOP_sx_edge_data_of(on->forward->edge)->kind, LOP_sx_edge_survives);
    EXPECT_EQ(LOP_sx_edge_data_of(on->backward->edge)->kind, LOP_sx_edge_survives);
    EXPECT_EQ(LOP_sx_edge_data_of(on->forward->forward->edge)->kind, LOP_sx_edge_goes);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// A sphere has one face, so its shell offers no other face to serve as the transfer face. The call
// unwinds with code 0, and the recorded message is what identifies the reason.
TEST_F(SxScribe, AFaceAloneInItsShellHasNoTransferFace)
{
    const DS_temp_scope frame;
    const sphere_nodes ball = build_sphere();
    ASSERT_EQ(MOD_attach_to_partition(ball.body, partition), 1);
    auto* f = reinterpret_cast<FACE_s*>(ball.face);
    attach_face_data(f, 0, NULL_DOUBLE);
    const LOP_cvec_pair piece = straight({0, 0, 0}, {0.001, 0, 0});
    const bounded_curve curve{&piece.start, &piece.end};
    LIST_s* new_faces = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(unwound_code([&] { scribe_self_int_face(new_faces, f, 1, &curve, 0, true, &rd); }), 0);
    EXPECT_TRUE(said("Could not find a transfer face"));
}

TEST_F(SxScribe, AHoleCrossingAPieceIsPlacedAcrossASurvivingHalfedge)
{
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    attach_edge_and_vertex_data(top, nullptr, false);
    // The top of a second cube, moved half a side in x and y, lies in the
    // same plane and crosses the edges x = side and y = side.
    cube_nodes moved = build_cube(false, {side / 2, side / 2, 0});
    ASSERT_EQ(MOD_attach_to_partition(moved.body, partition), 1);
    LOOP_s* hole = reinterpret_cast<FACE_s*>(moved.faces[1])->loop;
    HALFEDGE_s* crossing = halfedge_where(top, [](vector p) { return std::fabs(p.x - side) < 1e-9; });
    // The edge x = 0 stays clear of the hole, which begins at x = side / 2.
    HALFEDGE_s* clear = halfedge_where(top, [](vector p) { return std::fabs(p.x) < 1e-9; });
    ASSERT_NE(crossing, nullptr);
    ASSERT_NE(clear, nullptr);
    // Lets one halfedge's edge survive and makes the others go; with null, none survives.
    const auto set_kinds = [&](HALFEDGE_s* survivor) {
        for (HALFEDGE_s* h : EUL__fins_of_loop(top->loop))
            LOP_sx_edge_data_of(h->edge)->kind = h == survivor ? LOP_sx_edge_survives : LOP_sx_edge_goes;
    };
    struct {
        const char* name;
        HALFEDGE_s* survivor;
        HALFEDGE_s* answer;
    } const cases[] = {
        {"a surviving halfedge crossing the hole", crossing, crossing},
        {"going halfedges cross: the surviving one is given", clear, clear},
        {"no surviving halfedge", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_kinds(c.survivor);
        EXPECT_EQ(surviving_edge_of_loop(top->loop), c.survivor != nullptr ? c.survivor->edge : nullptr);
        // Starts from a pointer that cannot be an answer, so the null expected in the last case
        // shows that the function wrote it.
        HALFEDGE_s* got = reinterpret_cast<HALFEDGE_s*>(1);
        EXPECT_TRUE(new_face_intersects_hole(&got, top, hole));
        EXPECT_EQ(got, c.answer);
    }
    EXPECT_TRUE(said("Did not set surviving he"));

    // The far cube's top spans 3 * side to 4 * side in x, well beyond the first top, so nothing
    // crosses.
    cube_nodes far = build_cube(false, {3 * side, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(far.body, partition), 1);
    HALFEDGE_s* got = nullptr;
    EXPECT_FALSE(new_face_intersects_hole(&got, top, reinterpret_cast<FACE_s*>(far.faces[1])->loop));
}

}  // namespace

namespace {

// A cylinder drafted at 30 degrees narrowing upwards: the cone's apex
// circle lies on the side face, which is scribed there into the face that
// keeps the cone and a doomed piece above the apex.
TEST_F(SxScribe, ADraftedCylinderIsScribedAtTheConesApex)
{
    const DS_temp_scope frame;
    const cylinder_nodes c = build_cylinder();
    ASSERT_EQ(MOD_attach_to_partition(c.body, partition), 1);
    // Within this test, side is the cylinder's side face and hides the cube's side length of the
    // same name.
    auto* side = reinterpret_cast<FACE_s*>(c.side);
    // The sine and cosine of 30 degrees, which have to agree with the draft angle of M_PI / 6 set
    // below.
    const double s = 0.5, k = std::sqrt(0.75);
    // The axis points down, so the cone widens downwards and narrows upwards. From its radius at
    // the origin it closes at a height of radius * k / s, about 1.73 times the radius.
    node* cone = n(GDS_create_cone({0, 0, 0}, {0, 0, -1}, cylinder_radius, s, k, '+', DS_temporary, {1, 0, 0}));
    // The trial surface has to be on the face before the pre-replace pass, which examines that
    // surface for the place to scribe.
    LOP_set_trial_su_on_fa(side, cone);
    attach_face_data(side, 0, NULL_DOUBLE);
    rd.kind = 1;
    rd.draft.direction = {0, 0, 1};
    rd.draft.angle = M_PI / 6;
    LIST_s* new_faces = LIS_create(LIS_pointer_type, LIS_temporary);
    unsigned char marked = 0;
    ASSERT_TRUE(LOP__pre_replace_repair(&marked, new_faces, &rd, reinterpret_cast<BODY_s*>(c.body)));
    EXPECT_EQ(marked, 1);
    ASSERT_EQ(LIS_length(new_faces), 1);
    auto* piece = reinterpret_cast<FACE_s*>(LIS_pointer_at(new_faces, 1));
    const LOP_sx_face_data* record = LOP_sx_face_data_of(piece);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->piece, 1);
    EXPECT_EQ(record->doomed, 1);
    EXPECT_EQ(LOP_sx_face_data_of(side)->doomed, 0);
    EXPECT_EQ(LOP_get_trial_data(n(side))->geometry, cone) << "the face beside the circle keeps the cone";
    EXPECT_EQ(DS_find_ephemeral(piece, LOP_eph_original_tag), nullptr) << "a draft notes no original tag";
    int on_curve = 0;
    // Each loop of the piece is a ring, so its one halfedge stands for the whole loop. The sum of
    // 1 means that one ring lies on the scribing curve and any other does not.
    for (LOOP_s* l = piece->loop; l != nullptr; l = l->next) {
        const LOP_sx_edge_data* e = LOP_sx_edge_data_of(l->halfedge->edge);
        ASSERT_NE(e, nullptr);
        on_curve += e->on_curve;
        EXPECT_EQ(e->kind, LOP_sx_edge_goes) << "a ring edge of a doomed piece";
    }
    EXPECT_EQ(on_curve, 1);
    const auto* b = reinterpret_cast<const BODY_s*>(c.body);
    // One piece was made, so the cylinder's three faces, the side and its two ends, have become
    // four.
    EXPECT_EQ(faces_of(b).size(), 4u);
    EXPECT_TRUE(TOP_check_body(b).empty()) << TOP_describe(TOP_check_body(b));
}

}  // namespace

namespace {

// A record whose curve crosses the top at x = side / 2, followed by a
// record of the type given: the faces the next record works on are chosen
// by that type; an unknown type fails.
TEST_F(SxScribe, TheNextRecordsTypeChoosesTheFacesItWorksOn)
{
    struct {
        const char* name;
        int next_type;
        bool result;
        std::size_t faces_after;
    } const cases[] = {
        {"type 0: the doomed pieces join", 0, true, 2},
        {"type 2: the doomed pieces replace them", 2, true, 1},
        {"an unknown type", 7, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_s* top = face(1);
        attach_face_data(top, 0, NULL_DOUBLE);
        const vector a{side / 2, -side / 2, side}, b{side / 2, 1.5 * side, side};
        LINE_s* line = GDS_create_line(a, {0, 1, 0}, DS_temporary);
        node* curve = reinterpret_cast<node*>(
            GDS_create_trimmed_curve(reinterpret_cast<node*>(line), a, b, 0.0, 2 * side, DS_temporary));
        // Lies in the same plane as the top but is a node of its own, so the pointer comparison
        // below can tell whether the face was given this surface.
        node* plane = n(GDS_create_plane({0, 0, side}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        // Everything but the type is null: this record is there only to be looked at as the
        // successor. Both records are locals linked by address and must live through the call.
        CNS_self_x_record next{c.next_type, nullptr, nullptr, nullptr, nullptr, nullptr};
        CNS_self_x_record record{0, curve, nullptr, plane, nullptr, &next};
        std::vector<FACE_s*> faces{top};
        LIST_s* new_faces = LIS_create(LIS_pointer_type, LIS_temporary);
        EXPECT_EQ(process_self_intersection(new_faces, faces, &record, &rd, 0, NULL_DOUBLE), c.result);
        // Holds for the unknown type too: the face is scribed before the next record's type is
        // examined, so a false result does not mean that the body is unchanged.
        ASSERT_EQ(LIS_length(new_faces), 1);
        auto* piece = reinterpret_cast<FACE_s*>(LIS_pointer_at(new_faces, 1));
        EXPECT_EQ(faces.size(), c.faces_after);
        if (c.next_type == 2) {
            EXPECT_EQ(faces.front(), piece);
        }
        EXPECT_EQ(LOP_get_trial_data(n(top))->geometry, plane) << "the face beside the curve takes its surface";
        if (c.next_type == 7) {
            EXPECT_TRUE(said("Unknown sx type"));
        }
    }
}

}  // namespace
