// Blend faces fitted to their surfaces, the cases decided before any
// geometry is made: faces without surface or with a plain surface, a
// blended edge of type 'E', one without spine, and spines that are no
// intersection curve (a line, unbounded; a circle, periodic) are left alone
// or refused as the check says.
#include "kernel/blend/ble.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <gtest/gtest.h>

namespace {

class FaceSpine : public BlendCube {
protected:
    // A rolling-ball blended edge between the planes of the two faces of the
    // cube's first edge, with the given spine and type byte.
    node* blended_edge(node* spine, char type) const
    {
        HALFEDGE_s* he = edges[0]->halfedge;
        node* a = BLE__he_face(he)->surface;
        node* b = BLE__he_face(he->other)->surface;
        BLENDED_EDGE_s* blend = GDS_create_blended_edge(GDS_blend_side{a, 0.001, 1.0, 'R'},
                                                        GDS_blend_side{b, 0.001, 1.0, 'R'}, spine, '_', nullptr,
                                                        nullptr, '+', DS_temporary);
        blend->blend_type = type;
        return reinterpret_cast<node*>(blend);
    }
};

TEST_F(FaceSpine, CasesDecidedBeforeAnyGeometryIsMade)
{
    FACE_s* face = faces[0];
    node* plane = face->surface;
    const vector origin{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
    node* line = reinterpret_cast<node*>(GDS_create_line(origin, x, DS_temporary));
    node* circle = reinterpret_cast<node*>(GDS_create_circle(origin, z, 0.005, DS_temporary, x));
    const struct {
        const char* name;
        node* surface;
        int result;
    } cases[] = {
        {"no surface", nullptr, 1},
        {"a plane", plane, 1},
        {"a blended edge of type 'E'", blended_edge(line, 'E'), 1},
        {"a blended edge without spine", blended_edge(nullptr, 'R'), 3},
        {"an unbounded spine", blended_edge(line, 'R'), 1},
        {"a periodic spine that is no intersection", blended_edge(circle, 'R'), 1},
    };
    for (const auto& c : cases) {
        face->surface = c.surface;
        EXPECT_EQ(BLE_check_face_spine(face), c.result) << c.name;
        EXPECT_EQ(face->surface, c.surface) << c.name << ": the face keeps its surface";
    }
    face->surface = plane;
}

}  // namespace
