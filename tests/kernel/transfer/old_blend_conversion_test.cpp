// The conversions of the blend data of older files on a hand-built cube:
// blend attributes of the V5 and oldest definitions made V9 attributes,
// blend ranges made offsets along the faces' normals, and the limits of
// rolling-ball blends on elliptic spines. A case whose construction fails
// names the routine.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "kernel/data/ass.h"
#include "kernel/maths/gds.h"

namespace {

using receive_test::ReceiveDriver;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

constexpr int blend_id = 8002;
constexpr int blend_v5_id = 8018;
constexpr int blend_v9_id = 8022;

class OldBlendData : public ReceiveDriver {
protected:
    // A cube whose edges have node ids 1001 to 1012, but for `edge_42`
    // (when not -1), which has 42.
    BODY_s* cube(int edge_42 = -1)
    {
        nodes = build_cube(false);
        for (int k = 0; k < 12; ++k) edge(k)->node_id = k == edge_42 ? 42 : 1001 + k;
        return reinterpret_cast<BODY_s*>(nodes.body);
    }
    EDGE_s* edge(int k) { return reinterpret_cast<EDGE_s*>(nodes.edges[k]); }

    // An attribute of the definition with those values, on `owner` (any
    // entity: the owner check is the conversion's business).
    static ATTRIBUTE_s* attribute(int type_id, node* owner, const std::vector<double>& reals,
                                  const std::vector<int>& ints)
    {
        ATTRIBUTE_s* a = ASS_make_attrib(ASS_find_attdef_by_type(type_id));
        ASS_attach_attrib(a, owner);
        if (!reals.empty()) ASS_set_field(a, 0, static_cast<int>(reals.size()), reals.data());
        if (!ints.empty()) ASS_set_field(a, 1, static_cast<int>(ints.size()), ints.data());
        return a;
    }
    template <class T>
    static std::vector<T> values(const ATTRIBUTE_s* a, int field)
    {
        std::vector<T> out(static_cast<std::size_t>(ASS_field_length(a, field)));
        int count = 0;
        if (!out.empty()) ASS_read_field(&count, a, field, out.data());
        return out;
    }
    static int attributes_of(node* owner, int type_id)
    {
        int n = 0;
        for (node* m = *ASS_chain_head(owner); m != nullptr; m = ASS_chain_next(m))
            if (DS_node_type(m) == ATTRIBUTE_nt &&
                reinterpret_cast<ATTRIBUTE_s*>(m)->definition == ASS_find_attdef_by_type(type_id))
                ++n;
        return n;
    }
    static int warnings_of(const std::string& routine)
    {
        int n = 0;
        for (const auto& r : transfer_test::reports())
            if (r.error_class == ERR_warning && r.routine == routine) ++n;
        return n;
    }
    // Runs fn; a failure under it fails the test.
    static void runs(const std::function<void()>& fn)
    {
        ERR_protect([&] { fn(); }, [&](const ERR_record& r) {
            ERR_record last{};
            ERR_last_error(&last);
            ADD_FAILURE() << "unexpected failure " << r.code << " in " << last.routine;
        });
    }

    cube_nodes nodes;
};

TEST_F(OldBlendData, v5_attributes_become_v9_attributes)
{
    struct v5_case {
        const char* name;
        bool old_coding;
        int edge_42;  // the cube edge of node id 42, -1 for none
        std::vector<int> ints;
        std::vector<int> expected;  // empty: the attribute stays as it is
        bool tagged;
    };
    const v5_case cases[] = {
        {"edge id 42 found, current coding", false, 5, {6, 0, 0, -42, 15}, {6, 0, 0, -1, 15}, true},
        {"edge id 42 found, old coding 15 -> 1 + 4 + 8", true, 5, {6, 0, 0, -42, 15}, {6, 0, 0, -1, 13}, true},
        {"positive edge id keeps its sign", true, 5, {6, 0, 0, 42, 1}, {6, 0, 0, 1, 1}, true},
        {"old coding -6 -> 1 + 2 + 4 + 16", true, 5, {6, 0, 0, -42, -6}, {6, 0, 0, -1, 23}, true},
        {"old coding 0 -> 1 + 4 + 8 + 16", true, 5, {6, 0, 0, -42, 0}, {6, 0, 0, -1, 29}, true},
        {"old coding 1 stays 1", true, 5, {6, 0, 0, -42, 1}, {6, 0, 0, -1, 1}, true},
        {"no edge of id 42 leaves field 4 empty", false, -1, {6, 0, 0, -42, 15}, {6, 0, 0, -1, 15}, false},
        {"first integer not 6: no edge", false, 5, {5, 0, 0, -42, 15}, {5, 0, 0, 0, 15}, false},
        {"four integers stay, with a warning", true, 5, {6, 0, 0, -42}, {}, false},
    };
    const std::vector<double> reals = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const v5_case& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* body = cube(c.edge_42);
        EDGE_s* owner = edge(0);
        ATTRIBUTE_s* old = attribute(blend_v5_id, N(owner), reals, c.ints);
        const std::vector<double> radii = {0.5, 0.25};
        ASS_set_field(old, 2, 2, radii.data());
        transfer_test::reports().clear();
        MOD__convert_blend_attributes(body, c.old_coding);

        ATTRIBUTE_s* v9 = ASS_find_attrib(N(owner), ASS_find_attdef_by_type(blend_v9_id));
        if (c.expected.empty()) {
            EXPECT_EQ(v9, nullptr);
            EXPECT_EQ(attributes_of(N(owner), blend_v5_id), 1);
            EXPECT_EQ(values<int>(old, 1), c.ints);
            EXPECT_EQ(warnings_of("MOD__convert_blend_attributes"), 1);
            continue;
        }
        ASSERT_NE(v9, nullptr);
        EXPECT_EQ(attributes_of(N(owner), blend_v5_id), 0);
        EXPECT_EQ(values<double>(v9, 0), reals);
        EXPECT_EQ(values<int>(v9, 1), c.expected);
        EXPECT_EQ(values<double>(v9, 2), radii);
        const std::vector<int> tags = values<int>(v9, 4);
        if (c.tagged) {
            EXPECT_EQ(tags, std::vector<int>{DS_tag_of_node(edge(c.edge_42))});
        } else {
            EXPECT_TRUE(tags.empty());
        }
        EXPECT_EQ(warnings_of("MOD__convert_blend_attributes"), 0);
    }
}

TEST_F(OldBlendData, oldest_attributes_become_v9_attributes)
{
    struct old_case {
        const char* name;
        std::vector<double> reals;
        std::vector<int> ints;
        std::vector<double> expected_reals;  // empty with `kept`: the attribute stays
        std::vector<int> expected_ints;
        bool kept;
        int warnings;
    };
    const old_case cases[] = {
        {"seven reals", {1, 2, 3, 4, 5, 6.7, 7}, {3}, {1, 1, 2, 2, 0, 7, 1, 1}, {7, 1, 3, 0, 1}, false, 1},
        {"seven reals, g not positive", {1, 2, 3, 4, 5, -0.5, 7}, {0}, {1, 1, 2, 2, 0, 7, 1, 1}, {1, 0, 0, 0, 1}, false,
         1},
        {"five reals", {1, 2, 3, 4, 5}, {3, -2}, {1, 1, 2, 2, 0, 5, 1, 1}, {3, 0, 0, 0, 1}, false, 0},
        {"five reals, positive j1", {1, 2, 3, 4, 5}, {3, 2}, {1, 1, 2, 2, 0, 5, 1, 1}, {3, 1, 1, 0, 1}, false, 0},
        {"six reals: a V9 attribute without values", {1, 2, 3, 4, 5, 6}, {3}, {}, {}, false, 0},
        {"a sixth real beyond the integer range stays", {1, 2, 3, 4, 5, 1e300, 7}, {3}, {}, {}, true, 1},
        {"seven reals without integers stay", {1, 2, 3, 4, 5, 6, 7}, {}, {}, {}, true, 1},
        {"five reals with one integer stay", {1, 2, 3, 4, 5}, {3}, {}, {}, true, 1},
    };
    for (const old_case& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* body = cube();
        EDGE_s* owner = edge(3);
        ATTRIBUTE_s* old = attribute(blend_id, N(owner), c.reals, c.ints);
        transfer_test::reports().clear();
        MOD__convert_blend_attributes(body, true);

        ATTRIBUTE_s* v9 = ASS_find_attrib(N(owner), ASS_find_attdef_by_type(blend_v9_id));
        EXPECT_EQ(warnings_of("MOD__convert_blend_attributes"), c.warnings);
        if (c.kept) {
            EXPECT_EQ(v9, nullptr);
            EXPECT_EQ(values<double>(old, 0), c.reals);
            continue;
        }
        ASSERT_NE(v9, nullptr);
        EXPECT_EQ(attributes_of(N(owner), blend_id), 0);
        EXPECT_EQ(values<double>(v9, 0), c.expected_reals);
        EXPECT_EQ(values<int>(v9, 1), c.expected_ints);
    }
}

TEST_F(OldBlendData, a_chain_of_attributes_converts_whole_in_order_and_a_looping_one_is_corrupt)
{
    BODY_s* body = cube(7);
    for (int k = 0; k < 6; ++k) attribute(blend_v5_id, N(edge(k)), {1, 2, 3, 4, 5, 6, 7, 8}, {6, 0, 0, 42, k});
    attribute(blend_id, N(edge(6)), {1, 2, 3, 4, 5}, {3, -2});
    MOD__convert_blend_attributes(body, false);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(attributes_of(N(edge(k)), blend_v5_id) + attributes_of(N(edge(k)), blend_id), 0) << k;
        EXPECT_EQ(attributes_of(N(edge(k)), blend_v9_id), 1) << k;
    }
    // The V9 chain of the part keeps the order of the V5 chain it came from.
    LIST_s* v9s = ASS_attribs_of_part(N(body), ASS_find_attdef_by_type(blend_v9_id));
    ASSERT_NE(v9s, nullptr);
    EXPECT_EQ(v9s->list_length, 7);
    LIS_free(v9s);

    // A chain whose last attribute leads back to its first.
    BODY_s* looped = cube();
    ATTRIBUTE_s* a = attribute(blend_v5_id, N(edge(0)), {1, 2, 3, 4, 5, 6, 7, 8}, {6, 0, 0, 0, 1});
    ATTRIBUTE_s* b = attribute(blend_v5_id, N(edge(1)), {1, 2, 3, 4, 5, 6, 7, 8}, {6, 0, 0, 0, 1});
    ASSERT_EQ(b->next_of_type, a);
    a->next_of_type = b;
    const auto failure = transfer_test::failure_of([&] { MOD__convert_blend_attributes(looped, false); });
    EXPECT_EQ(failure.code, DS_code_corrupt);
    EXPECT_EQ(attributes_of(N(edge(0)), blend_v5_id), 1);
    a->next_of_type = nullptr;
}

TEST_F(OldBlendData, ranges_of_v5_attributes_become_offsets_along_the_normals)
{
    // Owned by a face: the ranges stay, with the warning, in the layout of
    // both sides: (0.2, 0.3, ...) becomes (0.2, 0.2, 0.3, 0.3, ...).
    BODY_s* body = cube();
    const std::vector<double> reals = {0.2, 0.3, 0.5, 0.6, 9};
    ATTRIBUTE_s* on_face = attribute(blend_v5_id, nodes.faces[0], reals, {4, 0});
    transfer_test::reports().clear();
    MOD__rcv_convert_blend_ranges(body);
    EXPECT_EQ(values<double>(on_face, 0), (std::vector<double>{0.2, 0.2, 0.3, 0.3, 9}));
    EXPECT_EQ(warnings_of("get_new_ranges"), 1);

    // The oldest definition takes the two ranges alone; too few reals leave
    // an attribute as it is, with a warning naming it.
    ATTRIBUTE_s* oldest = attribute(blend_id, nodes.faces[1], {0.2, 0.3, 0.5}, {4});
    ATTRIBUTE_s* short_v5 = attribute(blend_v5_id, nodes.faces[2], {0.2, 0.3, 0.5}, {4});
    transfer_test::reports().clear();
    MOD__rcv_convert_blend_ranges(body);
    EXPECT_EQ(values<double>(oldest, 0), (std::vector<double>{0.2, 0.3, 0.5}));
    EXPECT_EQ(values<double>(short_v5, 0), (std::vector<double>{0.2, 0.3, 0.5}));
    EXPECT_EQ(warnings_of("MOD__rcv_convert_blend_ranges"), 1);

    // A field 1 not starting 4 is not a range attribute.
    BODY_s* other = cube();
    ATTRIBUTE_s* not_ranges = attribute(blend_v5_id, N(edge(0)), reals, {6, 0});
    MOD__rcv_convert_blend_ranges(other);
    EXPECT_EQ(values<double>(not_ranges, 0), reals);

    // On a cube edge the offsets are the ranges, each for both of its
    // sides: (0.2, 0.2, 0.3, 0.3, ...).
    BODY_s* ranged = cube();
    ATTRIBUTE_s* on_edge = attribute(blend_v5_id, N(edge(0)), {0.002, 0.003, 0, 0, 9}, {4, 0});
    runs([&] { MOD__rcv_convert_blend_ranges(ranged); });
    const auto converted = values<double>(on_edge, 0);
    ASSERT_EQ(converted.size(), 5u);
    EXPECT_NEAR(converted[0], 0.002, 1e-9);
    EXPECT_NEAR(converted[1], 0.002, 1e-9);
    EXPECT_NEAR(converted[2], 0.003, 1e-9);
    EXPECT_NEAR(converted[3], 0.003, 1e-9);
    EXPECT_EQ(converted[4], 9);
}

TEST_F(OldBlendData, ranges_on_a_wedge_of_planes_at_120_degrees_are_measured_along_the_normals)
{
    // The second face of cube edge 0 turned about the edge so that the two
    // faces meet at 120 degrees inside: the outward normals then lie 60
    // degrees apart, and ranges of 0.1 become offsets of 0.2.
    BODY_s* body = cube();
    EDGE_s* e = edge(0);
    FACE_s* f1 = e->halfedge->loop->face;
    FACE_s* f2 = e->halfedge->other->loop->face;
    auto* p1 = reinterpret_cast<PLANE_s*>(f1->surface);
    auto* p2 = reinterpret_cast<PLANE_s*>(f2->surface);
    const double s1 = (p1->sense == '-') != (f1->sense == '-') ? -1 : 1;
    const double s2 = (p2->sense == '-') != (f2->sense == '-') ? -1 : 1;
    const vector n1 = s1 * p1->normal;   // outward
    const vector n2 = s2 * p2->normal;
    const vector turned = 0.5 * n1 + (std::sqrt(3.0) / 2) * n2;
    const vector along = cross(n1, n2);
    p2->pvec = e->halfedge->vertex->point->pvec;
    p2->normal = s2 * turned;
    p2->x_axis = along;
    ATTRIBUTE_s* a = attribute(blend_v5_id, N(e), {0.1, 0.1, 0, 0, 9}, {4, 0});
    runs([&] { MOD__rcv_convert_blend_ranges(body); });
    const auto converted = values<double>(a, 0);
    ASSERT_EQ(converted.size(), 5u);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(converted[k], 0.2, 1e-9) << k;
}

TEST_F(OldBlendData, ranges_between_coplanar_faces_stay_finite)
{
    // Two faces of the cube put onto one plane: the normals are parallel, so
    // the offsets have no single answer and the ranges stay.
    BODY_s* body = cube();
    EDGE_s* e = edge(0);
    FACE_s* f1 = e->halfedge->loop->face;
    FACE_s* f2 = e->halfedge->other->loop->face;
    f2->surface = f1->surface;
    f2->sense = f1->sense;
    const std::vector<double> reals = {0.002, 0.003, 0.004, 0.005};
    ATTRIBUTE_s* a = attribute(blend_v5_id, N(e), reals, {4, 0});
    runs([&] { MOD__rcv_convert_blend_ranges(body); });
    for (double x : values<double>(a, 0)) EXPECT_TRUE(std::isfinite(x));
}

TEST_F(OldBlendData, limits_of_rolling_ball_blends_come_from_a_new_blend_on_elliptic_spines_only)
{
    BODY_s* body = cube();
    FACE_s* face = reinterpret_cast<FACE_s*>(nodes.faces[0]);
    const auto blend_on = [&](node* spine) {
        const GDS_blend_side side0{reinterpret_cast<FACE_s*>(nodes.faces[1])->surface, 0.001, 1, 'R'};
        const GDS_blend_side side1{reinterpret_cast<FACE_s*>(nodes.faces[2])->surface, 0.001, 1, 'R'};
        BLENDED_EDGE_s* blend = GDS_create_blended_edge(side0, side1, spine, '_', nullptr, nullptr, '+', DS_permanent);
        blend->owner = N(face);
        blend->next = body->boundary_surface;
        reinterpret_cast<LINE_s*>(body->boundary_surface)->previous = N(blend);
        body->boundary_surface = N(blend);
        return blend;
    };
    BLENDED_EDGE_s* on_circle =
        blend_on(N(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.001, DS_permanent, null_vector)));
    MOD__rcv_convert_blend_limits(body);
    EXPECT_EQ(on_circle->start, nullptr);
    EXPECT_EQ(on_circle->end, nullptr);

    BLENDED_EDGE_s* on_ellipse =
        blend_on(N(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 0.002, {1, 0, 0}, 0.001, DS_permanent)));
    const int before = permanent_nodes();
    // The blend between the two planes meets their offsets through the
    // plane/plane pair of the surface/surface intersector.
    runs([&] { MOD__rcv_convert_blend_limits(body); });
    // The two sides are planes: the new rolling-ball surface between them is
    // the cylinder of a straight spine, which carries no limits to copy.
    if (on_ellipse->start == nullptr) {
        EXPECT_EQ(on_ellipse->end, nullptr);
        EXPECT_EQ(permanent_nodes(), before) << "the new surface is deleted";
        return;
    }
    EXPECT_NE(on_ellipse->end, nullptr);
    EXPECT_EQ(permanent_nodes(), before + 2) << "the new blend surface is deleted, its limits copied";
}

}  // namespace
