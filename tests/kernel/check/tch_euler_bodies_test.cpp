// The data-structure checker on bodies the Euler operators build: a solid
// cube, a sheet pillow, a wire triangle and a general body (the wire
// triangle filled by one face) are sound in both modes, and a few faults of
// their topology are found.
#include "kernel/check/tch.h"

#include "kernel/data/ds_traverse.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/check/euler_bodies.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class EulerBodyCheck : public EulerBodies {
protected:
    int check(BODY_s* body, bool topology_only, bool connectedness = true)
    {
        capture.clear();
        const int result = TCH_check_part(reinterpret_cast<node*>(body), topology_only, connectedness);
        EXPECT_EQ(DS_traverse_depth(), -1) << "a traversal mark is still claimed";
        return result;
    }

    std::string all_formats() const
    {
        std::string text;
        for (const captured_report& r : capture.all())
            text += "  [" + std::to_string(r.error_class) + "] " + r.module + " " + r.routine + ": " + r.format + "\n";
        return text;
    }
    bool reported(const std::string& format) const
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }

    report_capture capture;
};

TEST_F(EulerBodyCheck, bodies_of_every_type_are_sound_in_both_modes)
{
    struct built {
        const char* name;
        std::function<BODY_s*()> make;
    };
    const built bodies[] = {
        {"solid cube", [this] { return cube(); }},
        {"sheet pillow", [this] { return sheet(); }},
        {"wire triangle", [this] { return wire(); }},
        {"general body", [this] { return general(); }},
        {"acorn: a wire body of one vertex",
         [this] {
             BODY_s* body = EUL_make_empty_body(partition);
             EUL_make_acorn_shell(body->region);
             EUL_set_body_type(body, EUL_wire_body);
             expect_sound(body, "make_acorn_shell");
             return body;
         }},
    };
    for (const built& b : bodies) {
        SCOPED_TRACE(b.name);
        BODY_s* body = b.make();
        EXPECT_EQ(check(body, true), 0) << all_formats();
        EXPECT_EQ(check(body, false), 0) << all_formats();
    }
}

TEST_F(EulerBodyCheck, a_face_sense_other_than_the_four_known_ends_the_check)
{
    struct sense_case {
        char sense;
        int result;
    };
    for (const sense_case c : {sense_case{'=', 0}, sense_case{'?', 0}, sense_case{'x', 1}}) {
        SCOPED_TRACE(std::string("sense ") + c.sense);
        BODY_s* body = cube();
        only_face(body)->sense = c.sense;
        EXPECT_EQ(check(body, true), c.result) << all_formats();
        EXPECT_EQ(reported("Face $p has invalid sense $c"), c.result == 1) << all_formats();
    }
}

TEST_F(EulerBodyCheck, a_sheet_region_made_solid_ends_the_check)
{
    BODY_s* body = sheet();
    body->region->next->type = 'S';
    EXPECT_EQ(check(body, true), 1) << all_formats();
    EXPECT_TRUE(reported("Region $p in sheet or wire body is solid")) << all_formats();
}

}  // namespace

namespace {

// The Euler cube without one face: a sheet whose four rim vertices each
// meet one open fan of two faces.
class OpenBoxCheck : public EulerBodyCheck {
protected:
    BODY_s* open_box()
    {
        BODY_s* body = cube();
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, only_face(body));
        EUL_g_delete_entities(list, 1, 0);
        LIS_free(list);
        EUL_set_body_type(body, EUL_sheet_body);
        expect_sound(body, "an open box");
        return body;
    }

    // A vertex on the box's rim: its chain holds a fin that lies in no loop.
    static VERTEX_s* rim_vertex(const BODY_s* body)
    {
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
            for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx)
                if (h->loop == nullptr) return v;
        return nullptr;
    }
};

TEST_F(OpenBoxCheck, an_open_box_is_sound_in_both_modes)
{
    BODY_s* body = open_box();
    ASSERT_NE(rim_vertex(body), nullptr);
    EXPECT_EQ(check(body, true), 0) << all_formats();
    EXPECT_EQ(check(body, false), 0) << all_formats();
}

// An open box whose rim vertex is glued to a vertex of a second body: its
// open fan and the second body's fan at that vertex touch only there.
TEST_F(OpenBoxCheck, an_open_fan_glued_to_another_fan_at_a_vertex_is_not_manifold)
{
    struct glued_case {
        const char* name;
        bool second_is_closed;
    };
    for (const glued_case c : {glued_case{"two open fans", false}, glued_case{"an open and a closed fan", true}}) {
        SCOPED_TRACE(c.name);
        BODY_s* body = open_box();
        BODY_s* second = c.second_is_closed ? cube() : open_box();
        VERTEX_s* kept = rim_vertex(body);
        VERTEX_s* glued = c.second_is_closed ? second->vertex : rim_vertex(second);
        EUL_g_merge_bodies(body->region, second->region);
        EUL_g_glue_vertices(kept, glued, body->region);
        EXPECT_EQ(check(body, true), 1) << all_formats();
        EXPECT_TRUE(reported("Vertex $p is not manifold")) << all_formats();
    }
}

}  // namespace
