// The fast check of the faces a blend fix made: which tests the flag bytes
// run, which face pairs are clash-tested and which are passed over, how a
// self-intersecting surface is reported without ending the checks, and
// the clash filters. Small sheet models of planar squares stand in for
// blend, relinked and touched faces.
#include "kernel/blend/ble.h"

#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "tests/kernel/check/face_pair_fixture.h"

#include <string>
#include <vector>

namespace {

class BlendFastCheck : public FacePairModels {
protected:
    void TearDown() override
    {
        for (LIST_s* l : lists_made) LIS_free(l);
        FacePairModels::TearDown();
    }

    // A temporary pointer list of the faces (freed at the end of the test).
    LIST_s* face_list(const std::vector<FACE_s*>& faces)
    {
        LIST_s* l = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(l, f);
        lists_made.push_back(l);
        return l;
    }
    // A pointer list of lists (side-face lists or tag lists).
    LIST_s* list_of_lists(const std::vector<LIST_s*>& lists)
    {
        LIST_s* l = LIS_create(LIS_pointer_type, LIS_temporary);
        for (LIST_s* e : lists) LIS_append_pointer(l, e);
        lists_made.push_back(l);
        return l;
    }
    LIST_s* tag_list(const std::vector<FACE_s*>& faces)
    {
        LIST_s* l = LIS_create(LIS_integer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_integer(l, DS_tag_of_node(f));
        lists_made.push_back(l);
        return l;
    }
    static std::vector<FACE_s*> faces_in(LIST_s* l)
    {
        std::vector<FACE_s*> out;
        for (int i = 1; i <= LIS_length(l); ++i) out.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(l, i)));
        return out;
    }

    // The check's answer; a failure under it is a test failure.
    int checked(const std::function<int()>& check)
    {
        capture.clear();
        int answer = -1;
        ERR_protect(
            [&] {
                answer = check();
                return 0;
            },
            [&](const ERR_record& r) {
                ADD_FAILURE() << "unexpected failure, code " << r.code << " in " << r.routine;
                return 0;
            });
        return answer;
    }

    static std::vector<int> square(model& m, vector a, vector b, vector c, vector d)
    {
        return {vertex(m, a), vertex(m, b), vertex(m, c), vertex(m, d)};
    }

    // Squares of one sheet model: `flat` in z = 0 and `upright` in x = 0
    // cross through each other's interior; `beside` in z = 0 shares the
    // edge x = 1 with `flat`; `far` lies in z = 5, clear of them all.
    struct squares {
        model m;
        FACE_s* flat;
        FACE_s* upright;
        FACE_s* beside;
        FACE_s* far;
    };
    static squares crossing_squares()
    {
        squares s{new_model(EUL_sheet_body), nullptr, nullptr, nullptr, nullptr};
        model& m = s.m;
        const int a = vertex(m, {-1, -1, 0}), b = vertex(m, {1, -1, 0}), c = vertex(m, {1, 1, 0}),
                  d = vertex(m, {-1, 1, 0});
        s.flat = polygon(m, plane({0, 0, 0}, {0, 0, 1}), {a, b, c, d});
        s.beside = polygon(m, plane({0, 0, 0}, {0, 0, 1}), {b, vertex(m, {3, -1, 0}), vertex(m, {3, 1, 0}), c});
        s.upright = polygon(m, plane({0, 0, 0}, {1, 0, 0}),
                            square(m, {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}));
        s.far = polygon(m, plane({0, 0, 5}, {0, 0, 1}),
                        square(m, {-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}));
        chain_vertices(m);
        return s;
    }

    // A square whose surface is the unit sphere offset inwards past its
    // centre: the offset folds over itself (a self-intersecting patch).
    static FACE_s* folded_face(model& m, double z)
    {
        node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector));
        node* folded = as_node(GDS_create_offset_surf(sphere, -(1 + 2e-8), '+', DS_temporary));
        return polygon(m, folded, square(m, {-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}));
    }

    // A square on a quadratic-by-linear B-surface whose v-low boundary
    // runs out from the origin and back to it: the patch meets itself
    // there (a self-intersecting patch).
    static FACE_s* looped_b_surface_face(model& m, double z)
    {
        const vector low[3] = {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}};
        std::vector<double> vertices;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) {
                const vector p = j == 0 ? low[i] : vector{double(i), 0, 1};
                vertices.insert(vertices.end(), {p.x, p.y, p.z});
            }
        const double knots[2] = {0, 1};
        const int u_mults[2] = {3, 3}, v_mults[2] = {2, 2};
        node* surface = as_node(GDS_create_b_surface_of_data(2, 1, 3, 2, vertices.data(), 2, 2, knots, knots, u_mults,
                                                             v_mults, false, false, false, false, false, 3, '+',
                                                             DS_temporary));
        return polygon(m, surface, square(m, {-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}));
    }

    std::vector<LIST_s*> lists_made;
};

const unsigned char no_flags[5] = {0, 0, 0, 0, 0};

TEST_F(BlendFastCheck, FacesTouchAlongASharedEdgeOrAtAVertexWhereTheirSurfacesMeet)
{
    squares s = crossing_squares();
    // Two triangles meeting only at a vertex, their planes crossing there:
    // their surfaces cross, they do not touch.
    const int v = vertex(s.m, {10, 0, 0});
    FACE_s* t1 = polygon(s.m, plane({10, 0, 0}, {0, 0, 1}), {v, vertex(s.m, {11, 0, 0}), vertex(s.m, {11, 1, 0})});
    FACE_s* t2 =
        polygon(s.m, plane({10, 0, 0}, {1, 1, 0}), {v, vertex(s.m, {9, 1, 1}), vertex(s.m, {9, 1, 0})});
    // A triangle in t1's plane, meeting it only at the vertex.
    FACE_s* t3 =
        polygon(s.m, plane({10, 0, 0}, {0, 0, 1}), {v, vertex(s.m, {9, 0, 0}), vertex(s.m, {9, -1, 0})});
    chain_vertices(s.m);
    struct row {
        const char* name;
        FACE_s* a;
        FACE_s* b;
        bool touch;
    } rows[] = {
        {"squares sharing an edge", s.flat, s.beside, true},
        {"the same pair the other way", s.beside, s.flat, true},
        {"squares crossing through their interiors", s.flat, s.upright, false},
        {"squares apart", s.flat, s.far, false},
        {"triangles on crossing planes sharing only a vertex", t1, t2, false},
        {"triangles on one plane sharing only a vertex", t1, t3, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(checked([&] { return faces_touch(r.a, r.b) ? 1 : 0; }), r.touch ? 1 : 0) << all_formats();
    }
}

TEST_F(BlendFastCheck, AClashOfABlendFaceWithTheBodyGivesFourWithThePairListed)
{
    squares s = crossing_squares();
    const unsigned char clash_tests[5] = {0, 0, 0, 1, 0};
    LIST_s* out = face_list({});
    LIST_s* blends = face_list({s.upright});
    LIST_s* sides = list_of_lists({face_list({})});
    EXPECT_EQ(checked([&] {
                  return BLE__fast_check(out, blends, sides, face_list({}), face_list({}),
                                         reinterpret_cast<BODY_s*>(s.m.body), clash_tests);
              }),
              4)
        << all_formats();
    EXPECT_EQ(faces_in(out), (std::vector<FACE_s*>{s.upright, s.flat}));

    // Without flag byte 3 no clash test runs: only 0, 1 or 3 can come back.
    LIS_clear(out);
    EXPECT_EQ(checked([&] {
                  return BLE__fast_check(out, blends, sides, face_list({}), face_list({}),
                                         reinterpret_cast<BODY_s*>(s.m.body), no_flags);
              }),
              0);
    EXPECT_EQ(LIS_length(out), 0);

    // The far square alone as the blend face clashes with nothing.
    EXPECT_EQ(checked([&] {
                  return BLE__fast_check(out, face_list({s.far}), sides, face_list({}), face_list({}),
                                         reinterpret_cast<BODY_s*>(s.m.body), clash_tests);
              }),
              0)
        << all_formats();
}

TEST_F(BlendFastCheck, BlendFacesSharingASideFaceOrTouchingAreNotClashTested)
{
    squares s = crossing_squares();
    LIST_s* out = face_list({});
    LIST_s* blends = face_list({s.flat, s.upright});
    struct row {
        const char* name;
        std::vector<FACE_s*> sides_flat;
        std::vector<FACE_s*> sides_upright;
        bool pass;
    } rows[] = {
        {"a common side face", {s.beside}, {s.far, s.beside}, true},
        {"no common side face", {s.beside}, {s.far}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LIS_clear(out);
        LIST_s* sides = list_of_lists({face_list(r.sides_flat), face_list(r.sides_upright)});
        EXPECT_EQ(checked([&] { return check_face_clashes(out, blends, 2, sides, 2, nullptr, 0, nullptr, 0) ? 1 : 0; }),
                  r.pass ? 1 : 0)
            << all_formats();
        EXPECT_EQ(LIS_length(out), r.pass ? 0 : 2);
    }
    // Faces that touch along an edge are passed over.
    LIST_s* none = list_of_lists({face_list({}), face_list({})});
    EXPECT_EQ(checked([&] {
                  return check_face_clashes(out, face_list({s.flat, s.beside}), 2, none, 2, nullptr, 0, nullptr, 0);
              }),
              1);

    // A relinked face is tested against a blend face unless it is one of the
    // blend face's sides; two relinked faces only when one is touched.
    LIST_s* one_side = list_of_lists({face_list({s.beside})});
    LIST_s* own_side = list_of_lists({face_list({s.upright})});
    LIST_s* flat_only = face_list({s.flat});
    LIST_s* upright_only = face_list({s.upright});
    EXPECT_EQ(checked([&] { return check_face_clashes(out, flat_only, 1, one_side, 1, upright_only, 1, nullptr, 0); }),
              0);
    EXPECT_EQ(checked([&] { return check_face_clashes(out, flat_only, 1, own_side, 1, upright_only, 1, nullptr, 0); }),
              1);
    LIST_s* relinked = face_list({s.flat, s.upright});
    EXPECT_EQ(checked([&] { return check_face_clashes(out, nullptr, 0, nullptr, 0, relinked, 2, face_list({}), 0); }),
              1);
    EXPECT_EQ(checked([&] { return check_face_clashes(out, nullptr, 0, nullptr, 0, relinked, 2, upright_only, 1); }),
              0);
}

TEST_F(BlendFastCheck, FaceClashFiltersByKind)
{
    squares s = crossing_squares();
    LIST_s* X = face_list({s.upright});
    LIST_s* Y = face_list({s.flat, s.far});
    LIST_s* with_x = face_list({s.upright});
    LIST_s* with_x_and_flat = face_list({s.upright, s.flat});
    struct row {
        const char* name;
        int kind;
        LIST_s* filter_1;
        LIST_s* filter_2;
        LIST_s* filter_3;
        bool pass;
    } rows[] = {
        {"kind 3 tests every pair", 3, nullptr, nullptr, nullptr, false},
        {"kind 1 skips x outside the filter", 1, face_list({s.flat}), nullptr, nullptr, true},
        {"kind 1 tests x in the filter", 1, with_x, nullptr, nullptr, false},
        // The model's faces are temporary nodes, which have no tags: a face
        // without a tag is never taken for one on the list.
        {"kind 2 never skips a face without a tag", 2, list_of_lists({tag_list({s.flat})}), nullptr, nullptr, false},
        {"kind 2 with no tag list at x tests every y", 2, list_of_lists({}), nullptr, nullptr, false},
        {"kind 4 skips y outside the second list that holds x", 4, nullptr, with_x, nullptr, true},
        {"kind 4 skips y outside the third list that holds x", 4, nullptr, nullptr, with_x, true},
        {"kind 4 tests y in the list that holds x", 4, nullptr, with_x_and_flat, nullptr, false},
        {"kind 4 tests every y for x in neither list", 4, nullptr, face_list({}), face_list({}), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LIST_s* out = face_list({});
        EXPECT_EQ(checked([&] { return check_face_pairs(out, X, 1, Y, 2, r.filter_1, r.filter_2, r.filter_3, r.kind); }),
                  r.pass ? 1 : 0)
            << all_formats();
        EXPECT_EQ(faces_in(out), r.pass ? std::vector<FACE_s*>{} : (std::vector<FACE_s*>{s.upright, s.flat}));
    }
    // Without an out list a clash is still found.
    EXPECT_EQ(checked([&] { return check_face_pairs(nullptr, X, 1, Y, 2, nullptr, nullptr, nullptr, 3); }), 0);
}

TEST_F(BlendFastCheck, SingleFaceChecksFollowTheFlagBytes)
{
    model m = new_model(EUL_sheet_body);
    FACE_s* folded = folded_face(m, 0);
    FACE_s* looped = looped_b_surface_face(m, 9);
    FACE_s* flat = polygon(m, plane({0, 0, 3}, {0, 0, 1}), square(m, {-1, -1, 3}, {1, -1, 3}, {1, 1, 3}, {-1, 1, 3}));
    // A square whose last corner lies off its plane.
    FACE_s* warped =
        polygon(m, plane({0, 0, 6}, {0, 0, 1}), square(m, {-1, -1, 6}, {1, -1, 6}, {1, 1, 6}, {-1, 1, 6.5}));
    chain_vertices(m);
    struct row {
        const char* name;
        FACE_s* face;
        unsigned char flags[5];
        int result;
        bool listed;
    } rows[] = {
        {"a folded offset surface with byte 0", folded, {1, 0, 0, 0, 0}, 2, true},
        {"a folded offset surface, byte 1 asks only for B-surfaces", folded, {0, 1, 0, 0, 0}, 0, false},
        {"a folded offset surface, no bytes", folded, {0, 0, 0, 0, 0}, 0, false},
        {"a looped B-surface with byte 1", looped, {0, 1, 0, 0, 0}, 2, true},
        {"a looped B-surface, byte 0 asks only for other surfaces", looped, {1, 0, 0, 0, 0}, 0, false},
        {"a plane is never surface-checked", flat, {1, 1, 0, 0, 0}, 0, false},
        {"a sound plane square passes the face test", flat, {0, 0, 1, 0, 0}, 0, false},
        // A face the face test refuses is listed, so that the fix can name
        // the blend it belongs to.
        {"a corner off the plane fails the face test", warped, {0, 0, 1, 0, 0}, 3, true},
        {"the face test is not asked for", warped, {0, 0, 0, 0, 0}, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LIST_s* out = face_list({});
        int result = 0;
        checked([&] {
            check_single_face(&result, out, r.face, r.flags);
            return 0;
        });
        EXPECT_EQ(result, r.result) << all_formats();
        EXPECT_EQ(faces_in(out), r.listed ? std::vector<FACE_s*>{r.face} : std::vector<FACE_s*>{});
    }
}

TEST_F(BlendFastCheck, ASelfIntersectingSurfaceDoesNotEndTheChecksButAnyOtherFaultDoes)
{
    model m = new_model(EUL_sheet_body);
    FACE_s* folded_1 = folded_face(m, 0);
    FACE_s* folded_2 = folded_face(m, 3);
    FACE_s* warped =
        polygon(m, plane({0, 0, 6}, {0, 0, 1}), square(m, {-1, -1, 6}, {1, -1, 6}, {1, 1, 6}, {-1, 1, 6.5}));
    chain_vertices(m);
    BODY_s* body = reinterpret_cast<BODY_s*>(m.body);
    const unsigned char surfaces[5] = {1, 0, 0, 0, 0};
    LIST_s* out = face_list({});
    LIST_s* sides = list_of_lists({face_list({}), face_list({})});
    EXPECT_EQ(checked([&] {
                  return BLE__fast_check(out, face_list({folded_1, folded_2}), sides, face_list({}), face_list({}),
                                         body, surfaces);
              }),
              2)
        << all_formats();
    EXPECT_EQ(faces_in(out), (std::vector<FACE_s*>{folded_1, folded_2})) << "both faces checked and listed";

    // A failed face test ends the walk: the warped face is listed, and the
    // folded face after it is never checked.
    LIS_clear(out);
    const unsigned char surfaces_and_faces[5] = {1, 0, 1, 0, 0};
    EXPECT_EQ(checked([&] {
                  return BLE__fast_check(out, face_list({warped, folded_2}), sides, face_list({}), face_list({}),
                                         body, surfaces_and_faces);
              }),
              3);
    EXPECT_EQ(faces_in(out), (std::vector<FACE_s*>{warped}));

    // The second entry answers the single-face results the same way. (A
    // surface found folded once keeps that verdict and is reported under
    // another fault afterwards, so the faces are new ones.)
    LIS_clear(out);
    FACE_s* folded_3 = folded_face(m, 9);
    FACE_s* folded_4 = folded_face(m, 12);
    EXPECT_EQ(checked([&] {
                  return BLE__fast_check_lists(out, face_list({folded_3, folded_4}), nullptr, nullptr, nullptr,
                                               nullptr, body, true, surfaces);
              }),
              2);
    EXPECT_EQ(LIS_length(out), 2);
}

TEST_F(BlendFastCheck, TheSecondEntryReportsAClashOfItsLastPairOfListsAsFive)
{
    squares s = crossing_squares();
    BODY_s* body = reinterpret_cast<BODY_s*>(s.m.body);
    const unsigned char clash_tests[5] = {0, 0, 0, 1, 0};
    LIST_s* out = face_list({});
    // The far square clashes with nothing; the flat and upright squares
    // given as the third and fourth lists do.
    LIST_s* skip_upright_and_flat = list_of_lists({tag_list({})});
    struct row {
        const char* name;
        std::vector<FACE_s*> blends;
        bool go_on;
        const unsigned char* flags;
        int result;
    } rows[] = {
        {"the last pair clashes", {s.far}, true, clash_tests, 5},
        {"a blend face clashes with the body", {s.upright}, true, clash_tests, 4},
        {"no go-on flag", {s.upright}, false, clash_tests, 0},
        {"no clash tests", {s.upright}, true, no_flags, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LIS_clear(out);
        EXPECT_EQ(checked([&] {
                      return BLE__fast_check_lists(out, face_list(r.blends), skip_upright_and_flat,
                                                   face_list({s.flat}), face_list({s.upright}), face_list({}), body,
                                                   r.go_on, r.flags);
                  }),
                  r.result)
            << all_formats();
    }
}

}  // namespace
