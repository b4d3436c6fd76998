// New loops of the cube's bottom face sent to the faces that hold them:
// circles imprinted one around the other, and a cut from the boundary to a
// hole; loops of a torus face that separate only in pairs; and a retried
// classification that still leaves a loop undetermined.
#include "tests/kernel/intersect/imp_fixture.h"

#include "kernel/base/err.h"
#include "kernel/base/err_listener.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <string>

namespace {

constexpr double mid = 0.005;

// The words of the reports heard while alive.
class heard_loop_reports {
public:
    heard_loop_reports() { ERR_set_report_listener(&hear, this); }
    ~heard_loop_reports() { ERR_set_report_listener(nullptr, nullptr); }
    heard_loop_reports(const heard_loop_reports&) = delete;
    heard_loop_reports& operator=(const heard_loop_reports&) = delete;
    std::string text;

private:
    static void hear(int, const char*, const char*, const char* format, UTL_args, void* context)
    {
        static_cast<heard_loop_reports*>(context)->text += format;
    }
};

class ImpLoops : public ImpCube {
protected:
    static int loops_of(const FACE_s* f)
    {
        int n = 0;
        for (const LOOP_s* l = f->loop; l != nullptr && n < 100; l = l->next) ++n;
        return n;
    }

    // Imprints a circle about the face's middle; its ring edge.
    EDGE_s* ring(double radius)
    {
        piece p = full_circle({mid, mid, 0}, radius);
        const std::vector<IFA_i*> got = intersect(bottom, p);
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(imprint(bottom), 0);
        expect_sound();
        return got.empty() ? nullptr : reinterpret_cast<EDGE_s*>(got[0]->result);
    }
};

// A solid torus (R 3, r 1 about z) whose one face runs from the meridian
// at angle 0 to the one at pi, another meridian at pi/2 splitting it, and
// an isolated vertex at pi/4: the vertex lies between the new meridian's
// second loop and the meridian at 0, so it goes with them to the new face,
// the one loop of the face left to classify.
TEST_F(ImpLoops, lone_loop_left_beside_a_pair_of_non_separating_loops_is_still_classified)
{
    constexpr double pi = std::numbers::pi;
    const double R = 3, r = 1;
    BODY_s* torus_body = EUL_make_minimal_solid_body(nullptr);
    ASSERT_NE(torus_body, nullptr);
    FACE_s* f = torus_body->region->next != nullptr && torus_body->region->next->shell != nullptr
                    ? torus_body->region->next->shell->face
                    : nullptr;
    for (REGION_s* reg = torus_body->region; f == nullptr && reg != nullptr; reg = reg->next)
        for (SHELL_s* s = reg->shell; f == nullptr && s != nullptr; s = s->next)
            f = s->face != nullptr ? s->face : s->front_face;
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(MOD_affix_geometry(N(f), N(GDS_create_torus({0, 0, 0}, {0, 0, 1}, R, r, '+', DS_permanent, {1, 0, 0})), 1),
              1);
    // A meridian ring at angle a; the circle runs about the direction of
    // growing angle, so its '+' fin has the face on that side.
    auto meridian = [&](FACE_s* face, double a) {
        HALFEDGE_s* plus = EUL_make_ring_loops(face);
        const vector u{std::cos(a), std::sin(a), 0}, t{-std::sin(a), std::cos(a), 0};
        MOD_affix_geometry(N(plus->edge), N(GDS_create_circle(R * u, t, r, DS_permanent, u)), 1);
        return plus;
    };
    HALFEDGE_s* m1 = meridian(f, 0);
    HALFEDGE_s* m2 = meridian(f, pi);
    // The tube from pi to 2 pi goes to a face of its own.
    FACE_s* far_side = EUL_add_face_kill_loop(m2->loop);
    MOD_affix_geometry(N(far_side), f->surface, 1);
    EUL_transfer_loop(m1->other->loop, far_side);
    LOOP_s* m1_loop = m1->loop;
    LOOP_s* m2_loop = m2->other->loop;
    ASSERT_EQ(m1_loop->face, f);
    ASSERT_EQ(m2_loop->face, f);
    HALFEDGE_s* l = meridian(f, pi / 2);
    LOOP_s* vertex_loop = EUL_make_vertex_loop(f);
    VERTEX_s* v = vertex_loop->halfedge->vertex;
    const double q = pi / 4;
    MOD_attach_geometry(N(v), N(EUL_create_point({(R + r) * std::cos(q), (R + r) * std::sin(q), 0}, DS_permanent)), 1);
    ASSERT_EQ(loops_of(f), 5);

    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(faces, f);
    ASSERT_EQ(IMP_set_faces(faces, l->loop, l->other->loop, false), 1);
    FACE_s* made = l->other->loop->face;
    ASSERT_NE(made, f);
    EXPECT_EQ(LIS_length(faces), 2);
    // The tube from 0 to pi/2 and the tube from pi/2 to pi.
    EXPECT_EQ(m1_loop->face, made);
    EXPECT_EQ(m2_loop->face, f);
    EXPECT_EQ(l->loop->face, f);
    EXPECT_EQ(vertex_loop->face, made) << "the vertex at pi/4 lies in the tube from 0 to pi/2";
    EXPECT_EQ(loops_of(f), 2);
    EXPECT_EQ(loops_of(made), 3);
}

TEST_F(ImpLoops, closed_edge_around_a_hole_makes_the_inner_face_and_takes_the_hole_into_it)
{
    fin_side = 1;  // the '-' fin's side (inside the circles here) becomes the new face
    EDGE_s* small = ring(0.001);
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(loops_of(bottom), 2) << "the square keeps the small hole";
    const int faces = count().faces;
    EDGE_s* big = ring(0.003);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(count().faces, faces + 1);
    // The annulus between the circles holds the big circle's inner loop and
    // the small hole; the square keeps its boundary and the big hole.
    const FACE_s* annulus = big->halfedge->loop->face == bottom ? big->halfedge->other->loop->face
                                                                  : big->halfedge->loop->face;
    EXPECT_EQ(loops_of(annulus), 2);
    EXPECT_EQ(loops_of(bottom), 2);
    const FACE_s* small_sides[2] = {small->halfedge->loop->face, small->halfedge->other->loop->face};
    EXPECT_TRUE(small_sides[0] == annulus || small_sides[1] == annulus) << "the small hole moved into the annulus";
    EXPECT_TRUE(small_sides[0] != bottom && small_sides[1] != bottom);
}

TEST_F(ImpLoops, cut_from_the_boundary_to_a_hole_joins_the_two_loops_into_one)
{
    fin_side = 1;
    ASSERT_NE(ring(0.001), nullptr);
    ASSERT_EQ(loops_of(bottom), 2);
    const int faces = count().faces;
    piece p = segment({mid, -0.005, 0}, {mid, mid - 0.001, 0});
    ASSERT_EQ(intersect(bottom, p).size(), 1u);
    ASSERT_EQ(imprint(bottom), 0);
    expect_sound();
    EXPECT_EQ(count().faces, faces);
    EXPECT_EQ(loops_of(bottom), 1);
}

// A solid torus (R 3, r 1 about z) whose one face holds a meridian ring at
// angle 0 and a small ring about the outer equator at pi, an isolated
// vertex on the meridian and another at pi/2; the loops carry kinds kept
// from before (the meridian's says it separates, the vertices' that they
// are positive). The small ring's loop is the first reference: it leaves
// both positive loops on one side, so the meridian's loop is tried instead.
// Against it the vertex at pi/2 is left undetermined, so the retry fails
// and is reported; the vertex on the meridian was classified (on the
// reference loop) and still goes with the retried reference's side to the
// new face.
TEST_F(ImpLoops, failed_retry_still_moves_the_loops_it_classified_and_answers_0)
{
    BODY_s* ring_body = EUL_make_minimal_solid_body(nullptr);
    ASSERT_NE(ring_body, nullptr);
    FACE_s* f = nullptr;
    for (REGION_s* reg = ring_body->region; f == nullptr && reg != nullptr; reg = reg->next)
        for (SHELL_s* s = reg->shell; f == nullptr && s != nullptr; s = s->next)
            f = s->face != nullptr ? s->face : s->front_face;
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(MOD_affix_geometry(N(f), N(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 3, 1, '+', DS_permanent, {1, 0, 0})), 1),
              1);
    HALFEDGE_s* meridian = EUL_make_ring_loops(f);
    MOD_affix_geometry(N(meridian->edge), N(GDS_create_circle({3, 0, 0}, {0, 1, 0}, 1, DS_permanent, {1, 0, 0})), 1);
    // The torus meets the sphere of radius 0.2 about (-4, 0, 0) in a circle
    // of the plane x = -4 + 0.02.
    const double rho = 0.2, inward = rho * rho / 2;
    HALFEDGE_s* small = EUL_make_ring_loops(f);
    MOD_affix_geometry(N(small->edge),
                       N(GDS_create_circle({-4 + inward, 0, 0}, {1, 0, 0}, std::sqrt(rho * rho - inward * inward),
                                           DS_permanent, {0, 1, 0})),
                       1);
    auto vertex_at = [&](vector p) {
        LOOP_s* loop = EUL_make_vertex_loop(f);
        MOD_attach_geometry(N(loop->halfedge->vertex), N(EUL_create_point(p, DS_permanent)), 1);
        loop->type = 'P';
        return loop;
    };
    LOOP_s* on_meridian = vertex_at({4, 0, 0});
    LOOP_s* far_vertex = vertex_at({0, 4, 0});
    LOOP_s* l1 = meridian->loop;
    LOOP_s* l2 = small->loop;
    l1->type = '-';
    ASSERT_EQ(loops_of(f), 6);

    heard_loop_reports heard;
    EXPECT_EQ(IMP_set_faces(nullptr, l1, l2, false), 0);
    EXPECT_NE(heard.text.find("PIL failure. Test the other loop"), std::string::npos) << heard.text;
    EXPECT_NE(heard.text.find("PIL failed on"), std::string::npos) << heard.text;
    FACE_s* made = l2->face;
    ASSERT_NE(made, f);
    EXPECT_EQ(on_meridian->face, made) << "classified on the retried reference, whose side is the new face";
    EXPECT_EQ(far_vertex->face, f) << "left unclassified";
    EXPECT_EQ(l1->face, f);
}

}  // namespace
