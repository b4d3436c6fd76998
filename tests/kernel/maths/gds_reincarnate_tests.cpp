// Moving a temporary geometry node's sub-nodes into its own frame: after the
// frame they were made in is cleared, every sub-node the geometry owns is
// still a live block.
#include "kernel/maths/gds.h"
#include "tests/kernel/maths/geometry_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Each table entry supplies two functions, and the loop at the end runs them around a pair of
// temporary-store marks. The geometry node is made after the outer mark and its sub-nodes after
// the inner one, so clearing the inner mark would release the sub-nodes unless
// GDS_reincarnate_dependents had moved them first. The pointers collected before the move are the
// ones validated afterwards, so a sub-node must stay live at its old address. Clearing the outer
// mark then ends the case before the next one starts.
node* as_node(void* p) { return static_cast<node*>(p); }

// A kind of geometry: the node made in the outer frame, and its sub-nodes
// made in an inner frame and attached to it.
struct dependents_case {
    const char* name;
    // Runs before the inner mark is taken, so the node itself does not depend on the move.
    std::function<node*()> make_geometry;
    // Hangs the sub-nodes on the geometry and returns their addresses. A new sub-node kind has to
    // be listed in the returned vector, or its loss goes unnoticed.
    std::function<std::vector<const void*>(node*)> attach_dependents;
};

}  // namespace

using GeometryFrames = Geometry;

TEST_F(GeometryFrames, moving_temporary_geometry_keeps_every_sub_node_it_owns)
{
    const vector X{1, 0, 0}, Z{0, 0, 1};
    // Twelve values fill the sizes passed with them: 3 x 2 x 2 = 12.
    const double patch_values[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const double line_vertices[4] = {0, 0, 1, 1};
    const double line_knots[4] = {0, 0, 1, 1};
    const dependents_case cases[] = {
        {"composite surface", [] { return as_node(GDS_create_cps(nullptr, nullptr, '+', DS_temporary)); },
         [&](node* g) -> std::vector<const void*> {
             auto* cps = reinterpret_cast<CPS_s*>(g);
             BASIC_PATCH_s* first = GDS_create_basic_patch(3, 2, 2, patch_values, DS_temporary);
             BASIC_PATCH_s* last = GDS_create_basic_patch(3, 2, 2, patch_values, DS_temporary);
             SUPER_PATCH_s* split = GDS_create_super_patch(as_node(first), as_node(last), 0.5, 'u', DS_temporary);
             node* roots[1] = {as_node(split)};
             // The flat list names just the first patch, so the last one is reached through the
             // split node. The first is reached both ways, which makes it a shared sub-node.
             BASIC_PATCH_s* flat[1] = {first};
             cps->bezier = GDS_create_bezier_surf(3, 1, 1, 2, 2, roots, flat, 'n', DS_temporary);
             cps->props = reinterpret_cast<SU_PARAM_PROPS_s*>(DS_alloc_node(SU_PARAM_PROPS_nt, 0, DS_temporary, nullptr));
             return {first, last, split, cps->bezier, cps->bezier->unsanitised, cps->props};
         }},
        {"evaluator-defined surface",
         [] { return as_node(GDS_create_pe_surf(nullptr, 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary)); },
         [&](node* g) -> std::vector<const void*> {
             auto* pe = reinterpret_cast<PE_SURF_s*>(g);
             const double reals[2] = {1, 2};
             INT_PE_DATA_s* data = GDS_create_int_pe_data(2, 2, reals, 0, nullptr, DS_temporary);
             pe->data = as_node(data);
             pe->props = reinterpret_cast<SU_PARAM_PROPS_s*>(DS_alloc_node(SU_PARAM_PROPS_nt, 0, DS_temporary, nullptr));
             return {data, data->real_array, pe->props};
         }},
        {"evaluator-defined surface's transform",
         [] { return as_node(GDS_create_pe_surf(nullptr, 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary)); },
         [&](node* g) -> std::vector<const void*> {
             auto* pe = reinterpret_cast<PE_SURF_s*>(g);
             // With no data or props attached, the transform is the sole sub-node here, and a
             // failure points straight at it.
             pe->tf = GTR_create_translation({0, 0, 5}, DS_temporary);
             return {pe->tf};
         }},
        {"B-spline SP-curve",
         [] { return as_node(GDS_create_pcurve(nullptr, nullptr, false, DS_temporary)); },
         [&](node* g) -> std::vector<const void*> {
             auto* pcurve = reinterpret_cast<PCURVE_s*>(g);
             pcurve->bspline = GDS_create_bspline_curve(2, 2, 2, line_vertices, line_knots, false, DS_temporary);
             return {pcurve->bspline, pcurve->bspline->knot_vector, pcurve->bspline->bspline_vertices};
         }},
        {"internal evaluator-defined curve owning its B-spline curve",
         [] {
             // Reserves one empty internal geometry slot, which the attaching step fills once the
             // inner mark is set.
             node* none[1] = {nullptr};
             return as_node(GDS_create_pe_curve(nullptr, 'I', nullptr, nullptr, 1, none, '+', DS_temporary));
         },
         [&](node* g) -> std::vector<const void*> {
             auto* pe = reinterpret_cast<PE_CURVE_s*>(g);
             INT_PE_DATA_s* data = GDS_create_int_pe_data(5, 0, nullptr, 0, nullptr, DS_temporary);
             pe->data = as_node(data);
             pe->tf = GTR_create_translation({1, 0, 0}, DS_temporary);
             BSPLINE_CURVE_s* b = GDS_create_bspline_curve(2, 2, 2, line_vertices, line_knots, false, DS_temporary);
             PCURVE_s* inner = GDS_create_pcurve(nullptr, b, false, DS_temporary);
             // Builds a chain: the curve holds the SP-curve, which holds the B-spline curve, which
             // holds its knots and vertices. The move has to follow it to the end.
             pe->internal_geom[0] = as_node(inner);
             return {data, pe->tf, inner, b, b->knot_vector, b->bspline_vertices};
         }},
        {"intersection curve",
         [&] {
             // The plane serves as both surfaces. It belongs to the outer frame, so it is not
             // among the sub-nodes returned below.
             node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
             const hvec start[1] = {};
             return as_node(GDS_create_intersection(plane, plane, 'L', start, '_', nullptr, DS_temporary));
         },
         [&](node* g) -> std::vector<const void*> {
             auto* curve = reinterpret_cast<INTERSECTION_s*>(g);
             const double error[3] = {0, 0, 0};
             curve->chart = GDS_create_chart(2, 0, 0, error, 0, 1, DS_temporary);
             // Replaces the start given at creation, so that the limit under test comes from the
             // inner frame.
             curve->start = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 1, DS_temporary, nullptr));
             return {curve->chart, curve->start};
         }},
    };
    for (const dependents_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* outer = DS_temp_mark();
        node* geometry = c.make_geometry();
        node* inner = DS_temp_mark();
        const std::vector<const void*> subs = c.attach_dependents(geometry);
        GDS_reincarnate_dependents(geometry);
        // Must follow the move: whatever was made since the inner mark and not moved is released
        // here.
        DS_temp_clear(inner);
        for (const void* sub : subs) EXPECT_TRUE(DS_validate(sub, 1000));
        DS_temp_clear(outer);
    }
}
