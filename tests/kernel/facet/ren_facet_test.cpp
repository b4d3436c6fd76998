// The faceting driver: the road each kind of item takes (seen as the
// stage it reaches), the grouping of topology into items, the output
// switches and the default facet angles.

#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/net_fixture.h"

#include "kernel/facet/ren.h"
#include "kernel/geometry/box.h"
#include "kernel/maths/gtr.h"

namespace {

using namespace net_test;

// Runs the driver over bodies put together by hand. A test builds a body, adds it or some of its
// faces to an item list, and passes the list to road_of, which gives an empty string when
// REN_facet_items ran to its end and otherwise the stage it reached. The control is shared by the
// runs of one test, so a test changes it between them to switch threads off.
class Driver : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        control.shell_threads = true;  // as the translator's options give
        REN_set_go_output(false);
        REN_set_table_output(true);
    }

    // A body of one region and shell with n faces, each on a plane.
    BODY_s* body_with_faces(int n)
    {
        BODY_s* body = body_with_shell();
        SHELL_s* shell = body->region->shell;
        for (int i = 0; i < n; ++i) {
            auto* face = reinterpret_cast<FACE_s*>(permanent(FACE_nt));
            // The only upward link set here. Grouping faces by their body has to climb from the
            // face through its shell.
            face->shell = shell;
            face->surface = permanent(PLANE_nt);
            // Each face goes to the front of the chain, so shell->face is the one made last and
            // the first one made ends the list.
            face->next = shell->face;
            shell->face = face;
        }
        return body;
    }

    std::string road_of(REN_item_list* items)
    {
        return failure_reached([&] { REN_facet_items(items, &control); });
    }

    FCT_control control;
};

TEST_F(Driver, each_kind_of_item_takes_its_road)
{
    // The names stand for face counts: every body here is made of plane nodes, and what differs
    // between the rows is 6, 3 or 1 faces under one shell.
    struct road_case {
        const char* name;
        int faces;
        const char* stage;
    };
    // Every road runs to its end: no stage of it is missing.
    const road_case cases[] = {
        {"a block", 6, ""},
        {"a cylinder", 3, ""},
        {"a lone sphere", 1, ""},
    };
    for (const auto& c : cases) {
        // The list starts empty for each row, because REN_add_facet_item adds to whatever it is
        // given.
        REN_item_list* items = nullptr;
        REN_add_facet_item(reinterpret_cast<node*>(body_with_faces(c.faces)), nullptr, 1, nullptr, &items);
        EXPECT_EQ(road_of(items), c.stage) << c.name;
    }
}

TEST_F(Driver, faces_of_one_body_given_alone_take_the_face_set_road)
{
    BODY_s* body = body_with_faces(3);
    REN_item_list* items = nullptr;
    // Two of the body's three faces, given one by one with tags 1 and 2. A face set need not hold
    // every face of its body.
    REN_add_facet_item(reinterpret_cast<node*>(body->region->shell->face), nullptr, 1, nullptr, &items);
    REN_add_facet_item(reinterpret_cast<node*>(body->region->shell->face->next), nullptr, 2, nullptr, &items);
    EXPECT_TRUE(REN_items_are_face_set(items));
    // With threads and without, the face-set road runs to its end.
    EXPECT_EQ(road_of(items), "");
    EXPECT_EQ(FCT_run_data()->face_list, nullptr) << "the face list goes with the road";
    // The same list is run a second time, so the first run must leave the items fit for use.
    control.shell_threads = false;
    EXPECT_EQ(road_of(items), "") << "without threads every face gets its net, then goes alone";
}

TEST_F(Driver, faces_with_a_body_item_take_the_per_item_roads)
{
    BODY_s* body = body_with_faces(3);
    BODY_s* other = body_with_faces(2);
    REN_item_list* items = nullptr;
    // A single face of one body next to the whole of another: one item that is not made of faces
    // is enough to rule out the face-set road.
    REN_add_facet_item(reinterpret_cast<node*>(body->region->shell->face), nullptr, 1, nullptr, &items);
    REN_add_facet_item(reinterpret_cast<node*>(other), nullptr, 2, nullptr, &items);
    EXPECT_FALSE(REN_items_are_face_set(items));
    control.shell_threads = false;
    EXPECT_EQ(road_of(items), "") << "the body item, newest first, goes face by face to the end";
}

TEST_F(Driver, items_group_by_body_and_transform)
{
    BODY_s* body = body_with_faces(3);
    node* transform = permanent(TRANSFORM_nt);
    FACE_s* f = body->region->shell->face;
    REN_item_list* items = nullptr;
    REN_add_facet_item(reinterpret_cast<node*>(f), nullptr, 1, nullptr, &items);
    REN_add_facet_item(reinterpret_cast<node*>(f->next), nullptr, 2, nullptr, &items);
    EXPECT_TRUE(REN_items_are_face_set(items)) << "two faces, one body, one transform: one item";
    // This face shares its body with the other two and differs only in its transform, so the
    // transform alone splits the group.
    REN_add_facet_item(reinterpret_cast<node*>(f->next->next), transform, 3, nullptr, &items);
    EXPECT_FALSE(REN_items_are_face_set(items)) << "another transform makes a second item";
    // A list of its own, starting as null, so that anything added by the next two calls would
    // show.
    REN_item_list* ignored = nullptr;
    REN_add_facet_item(permanent(PLANE_nt), nullptr, 1, nullptr, &ignored);
    REN_add_facet_item(nullptr, nullptr, 1, nullptr, &ignored);
    EXPECT_EQ(ignored, nullptr) << "geometry and none are not faceted";
}

TEST_F(Driver, output_switches_are_kept_per_run_record)
{
    // Both switches are set against the values from SetUp, so the checks cannot pass on what was
    // there before.
    REN_set_go_output(true);
    REN_set_table_output(false);
    EXPECT_TRUE(REN_ask_go_output());
    EXPECT_FALSE(REN_ask_table_output());
    FCT_init_run();
    EXPECT_TRUE(REN_ask_go_output()) << "graphical output is on by default";
    EXPECT_FALSE(REN_ask_table_output());
}

TEST_F(Driver, default_facet_angles)
{
    // Each row changes a default-made control and gives the expected answer with the two angles
    // afterwards. An angle whose group is not in use is filled in as 0.4; one whose group is in
    // use keeps its value, even when that is 0.0.
    struct angle_case {
        const char* name;
        void (*set)(FCT_control&);
        bool expected;
        double edge_angle, surface_angle;
    };
    const angle_case cases[] = {
        {"neither group in use", [](FCT_control&) {}, true, 0.4, 0.4},
        {"the angle setting",
         [](FCT_control& c) {
             // Both groups are in use with equal angles, so 0.27 is kept and still counts as a
             // default setting.
             c.edge_tolerances_set = c.surface_tolerances_set = true;
             c.edge_max_angle = c.surface_angle_tolerance = 0.27;
             c.facet_flatness_ratio = 0.27;
         },
         true, 0.27, 0.27},
        {"the distance setting",
         [](FCT_control& c) {
             // Both groups are in use with distances only, so the angles stay at 0.0 and are not
             // filled in with 0.4.
             c.edge_tolerances_set = c.surface_tolerances_set = true;
             c.edge_chord_tolerance = c.surface_distance_tolerance = 1e-4;
             c.edge_max_chord = 0;
             c.facet_flatness_distance = 1e-4;
         },
         true, 0.0, 0.0},
        {"a surface angle above twice the edge angle",
         [](FCT_control& c) {
             // The surface angle may be at most 2 * 0.1 = 0.2, and 0.25 is above it. The answer is
             // false, but both angles are left as given.
             c.edge_tolerances_set = c.surface_tolerances_set = true;
             c.edge_max_angle = 0.1;
             c.surface_angle_tolerance = 0.25;
         },
         false, 0.1, 0.25},
        {"a surface group with no angle",
         [](FCT_control& c) {
             // Only the edge angle is filled in, as its group is unused. The surface group is in
             // use, so its missing angle stays 0.0 and makes the answer false.
             c.surface_tolerances_set = true;
             c.surface_distance_tolerance = 1e-4;
         },
         false, 0.4, 0.0},
        {"a short longest chord without a facet width",
         [](FCT_control& c) {
             // Both angles end at 0.4, the same as in the first row, so it is the longest chord of
             // 0.5 that turns the answer to false.
             c.edge_tolerances_set = true;
             c.edge_max_chord = 0.5;
             c.edge_max_angle = 0.4;
         },
         false, 0.4, 0.4},
        {"an edge distance beyond half the surface distance",
         [](FCT_control& c) {
             c.edge_tolerances_set = c.surface_tolerances_set = true;
             c.edge_max_angle = c.surface_angle_tolerance = 0.3;
             c.edge_chord_tolerance = 1e-5;
             c.surface_distance_tolerance = 1e-4;
         },
         false, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        FCT_control setting;
        c.set(setting);
        // REN_default_facet_angles takes no arguments: it reads its control through the run record
        // and writes the angles back into it, which is why setting is inspected afterwards.
        FCT_run_data()->control = &setting;
        EXPECT_EQ(REN_default_facet_angles(), c.expected) << c.name;
        EXPECT_EQ(setting.edge_max_angle, c.edge_angle) << c.name;
        EXPECT_EQ(setting.surface_angle_tolerance, c.surface_angle) << c.name;
    }
}

TEST_F(Driver, transform_parts_of_tag_zero_are_the_identity)
{
    EXPECT_EQ(REN_transform_translation(0), (vector{0, 0, 0}));
    EXPECT_EQ(REN_transform_scale(0), 1.0);
    EXPECT_TRUE(REN_transform_is_affine(0));
    // Left unset on purpose of the check: the call has to write the matrix itself. Entries 0 and 8
    // are the first and last of the diagonal, and entry 1 lies off it.
    double r[9];
    REN_transform_rotation(0, r);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[8], 1.0);
}

// Uses a received part in place of the hand-made bodies of Driver, because the selection compares
// boxes and so needs topology with real geometry.
class RenFacetSelection : public import_mesh::ImportMeshTest {};

TEST_F(RenFacetSelection, a_check_object_keeps_only_topology_that_may_touch_its_region)
{
    const int part = receive_part(GRAVOLITH_TEST_DATA "/transfer/cube.xmt_txt");
    auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
    ASSERT_NE(body, nullptr);
    // Opened before the translation below is made in temporary storage.
    DS_temp_scope frame;
    const box b = REN_box_of_entity(reinterpret_cast<node*>(body));
    const double side = b.x.high - b.x.low;
    // The distance to the far region is measured in sides, so a side of zero would put that region
    // right at the block.
    ASSERT_GT(side, 0.0);
    // A region ten sides beyond the block on every axis, and one about it.
    const double far = b.x.high + 10 * side;
    BOX_sided_nabx far_region{}, near_region{};
    BOX_box_to_nabx(&far_region, far, far + side, b.y.high + 10 * side, b.y.high + 11 * side, b.z.high + 10 * side,
                    b.z.high + 11 * side);
    BOX_box_to_nabx(&near_region, b.x.low - 1, b.x.high + 1, b.y.low - 1, b.y.high + 1, b.z.low - 1, b.z.high + 1);
    // Carries the middle of the block to the middle of the far region. For a block from 0 to 10
    // the region spans 110 to 120 on each axis; the shift is 110 + 5 - 5 = 110, and the moved
    // block fills the region.
    node* shift = reinterpret_cast<node*>(GTR_create_translation(
        {far + side / 2 - (b.x.low + b.x.high) / 2, b.y.high + 10.5 * side - (b.y.low + b.y.high) / 2,
         b.z.high + 10.5 * side - (b.z.low + b.z.high) / 2},
        DS_temporary));
    // Takes the face from the second region when the body has one, and from its only region
    // otherwise.
    node* face = reinterpret_cast<node*>(body->region->next != nullptr ? body->region->next->shell->face
                                                                        : body->region->shell->face);
    ASSERT_NE(face, nullptr);
    node* edge = reinterpret_cast<node*>(body->edge);
    // The flag limits the box test to faces. When it is true, bodies and edges are added wherever
    // they lie.
    const REN_check_object far_check{&far_region, false}, far_faces_only{&far_region, true},
        near_check{&near_region, false};

    struct selection_case {
        const char* name;
        node* topology;
        node* transform;
        const REN_check_object* check;
        bool added;
    };
    // The same face is refused by the far region without a transform and taken with the shift,
    // which shows that the box is tested where the transform puts it.
    const selection_case cases[] = {
        {"no check object", face, nullptr, nullptr, true},
        {"a face far from the region", face, nullptr, &far_check, false},
        {"a face in the region", face, nullptr, &near_check, true},
        {"a face moved into the region by its transform", face, shift, &far_check, true},
        {"a body far from the region", reinterpret_cast<node*>(body), nullptr, &far_check, false},
        {"a body when only faces are tested", reinterpret_cast<node*>(body), nullptr, &far_faces_only, true},
        {"an edge far from the region", edge, nullptr, &far_check, false},
        {"an edge when only faces are tested", edge, nullptr, &far_faces_only, true},
    };
    for (const auto& c : cases) {
        REN_item_list* items = nullptr;
        // The return is 0 whether the topology is added or left out, so being left out is no error
        // and only the list tells the two apart.
        EXPECT_EQ(REN_add_facet_item(c.topology, c.transform, 1, nullptr, &items, c.check), 0) << c.name;
        EXPECT_EQ(items != nullptr, c.added) << c.name;
    }
}

}  // namespace
