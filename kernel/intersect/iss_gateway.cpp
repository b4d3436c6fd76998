// The special-pair gateway: the old method's front door and the phased
// method's special-pair step. After a coincidence test it chooses, from the
// node types of the two surfaces, the analytic handler for the pair or the
// general method, runs it under an error frame and puts line, circle and
// ellipse results into the right sense for surfaces of opposite senses.
//
// The choice is a two-level table: the first surface's type gives a row,
// the row names per second type the handler, whether the handler takes the
// surfaces exchanged, and whether the results are then put back into the
// caller's order; a row's default covers the types it does not list.
// Failures of modules "ISS" and "MAR" inside a handler become code 6 with
// what the lists already hold; any other failure passes on. Results the
// general method has marked final keep their senses.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

#include <array>
#include <cstring>
#include <vector>

namespace {
// The catch in ISS__seek_intersections compares the failing module with its own literal "ISS", not
// with this constant, so the two have to be kept equal.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GATEWAY";

constexpr const char* unknown_type = "Unknown surface type!";
// search fills the $=node mark with the second surface; ISS_special_pair_lookup hands the text out
// as it stands, mark included.
constexpr const char* no_b_surface_case = "No case here for B-surface and $=node";

// The handlers by name; `general_pe_b_surface` is the general method after
// the warning for a PE surface against a B-surface.
enum class handler_id {
    // The order of the enumerators is data: ISS_special_pair_lookup uses the value as an index
    // into its array of names. The two ids without a handler come first, as 0 and 1, and a new id
    // needs a name at the same position there.
    none_unknown,
    none_b_surface,
    plane_plane, plane_cylinder, plane_cone, plane_sphere, plane_torus, plane_swept, plane_spun,
    two_cylinders, cylinder_cone, cylinder_sphere, cylinder_torus, cylinder_swept, cylinder_spun,
    two_cones, cone_sphere, cone_torus, cone_swept, cone_spun,
    two_spheres, torus_sphere, sphere_swept, sphere_spun,
    two_tori, torus_swept, torus_spun,
    surface_pipe, two_pipes, surface_blended_edge, two_blended_edges, surface_blend_bound, surface_offset,
    surface_silhouette, surface_pe, two_pe, surface_swept, surface_spun, two_swept, swept_spun, two_spun,
    general, general_pe_b_surface,
};

// How a row treats one second type: plain, exchanged (results put back),
// or with the second surface first and no unswap.
enum class order { plain, exchanged, second_first };

// One entry of a row. The type is compared with the second surface's node type as the caller gave
// it, before any exchange.
struct cell {
    int type;  // second surface's node type
    handler_id handler;
    // Says which surface becomes the handler's first argument and whether ISS_unswap_results runs
    // afterwards; search acts on it.
    order how;
};

struct row {
    int type;  // first surface's node type
    std::vector<cell> cells;
    // Its type field is 0 and is never compared; find_cell returns this cell when the scan of the
    // row ends without a match.
    cell fallback;  // for every second type the row does not list
};

constexpr int P = PLANE_nt, CY = CYLINDER_nt, CO = CONE_nt, SP = SPHERE_nt, TO = TORUS_nt, PI = PIPE_nt,
              BE = BLENDED_EDGE_nt, BB = BLEND_BOUND_nt, OF = OFFSET_SURF_nt, SI = SILH_SURF_nt, SW = SWEPT_SURF_nt,
              SN = SPUN_SURF_nt, PE = PE_SURF_nt, BS = B_SURFACE_nt;

using H = handler_id;
using O = order;

// Cells every analytic row shares for the special second types.
#define ISS_SPECIAL_SECONDS                                                                            \
    cell{PI, H::surface_pipe, O::plain}, cell{BE, H::surface_blended_edge, O::plain},                  \
        cell{BB, H::surface_blend_bound, O::plain}, cell{OF, H::surface_offset, O::plain},             \
        cell{SI, H::surface_silhouette, O::plain}, cell{PE, H::surface_pe, O::plain}

// A pair handler expects its surfaces in a fixed order, and the row of the other type says
// "exchanged": plane against cylinder is plain, cylinder against plane runs the same
// ISS__plane_cylinder with the surfaces turned round. The special surface of a pair (blended edge,
// blend bound, offset, silhouette, PE) goes second in the same way. Rows need not mirror each
// other: plane against B-surface ends in the unknown-type message, B-surface against plane in the
// B-surface one, and only PE against B-surface, not the reverse, gives the warning.
const std::vector<row> special_pair_table = {
    {P,
     {{P, H::plane_plane, O::plain}, {CY, H::plane_cylinder, O::plain}, {CO, H::plane_cone, O::plain},
      {SP, H::plane_sphere, O::plain}, {TO, H::plane_torus, O::plain}, {SW, H::plane_swept, O::plain},
      {SN, H::plane_spun, O::plain}, ISS_SPECIAL_SECONDS},
     {0, H::none_unknown, O::plain}},
    {CY,
     {{P, H::plane_cylinder, O::exchanged}, {CY, H::two_cylinders, O::plain}, {CO, H::cylinder_cone, O::plain},
      {SP, H::cylinder_sphere, O::plain}, {TO, H::cylinder_torus, O::plain}, {SW, H::cylinder_swept, O::plain},
      {SN, H::cylinder_spun, O::plain}, ISS_SPECIAL_SECONDS},
     {0, H::none_unknown, O::plain}},
    {CO,
     {{P, H::plane_cone, O::exchanged}, {CY, H::cylinder_cone, O::exchanged}, {CO, H::two_cones, O::plain},
      {SP, H::cone_sphere, O::plain}, {TO, H::cone_torus, O::plain}, {SW, H::cone_swept, O::plain},
      {SN, H::cone_spun, O::plain}, ISS_SPECIAL_SECONDS},
     {0, H::none_unknown, O::plain}},
    {SP,
     {{P, H::plane_sphere, O::exchanged}, {CY, H::cylinder_sphere, O::exchanged}, {CO, H::cone_sphere, O::exchanged},
      {SP, H::two_spheres, O::plain}, {TO, H::torus_sphere, O::exchanged}, {SW, H::sphere_swept, O::plain},
      {SN, H::sphere_spun, O::plain}, ISS_SPECIAL_SECONDS},
     {0, H::none_unknown, O::plain}},
    {TO,
     {{P, H::plane_torus, O::exchanged}, {CY, H::cylinder_torus, O::exchanged}, {CO, H::cone_torus, O::exchanged},
      {SP, H::torus_sphere, O::plain}, {TO, H::two_tori, O::plain}, {SW, H::torus_swept, O::plain},
      {SN, H::torus_spun, O::plain}, ISS_SPECIAL_SECONDS},
     {0, H::none_unknown, O::plain}},
    {PI,
     {{PI, H::two_pipes, O::plain}, {BE, H::surface_blended_edge, O::plain}, {OF, H::surface_offset, O::plain},
      {SI, H::surface_silhouette, O::plain}},
     {0, H::surface_pipe, O::exchanged}},
    {BE,
     {{BE, H::two_blended_edges, O::plain}, {BB, H::general, O::plain}, {P, H::surface_blended_edge, O::exchanged},
      {CY, H::surface_blended_edge, O::exchanged}, {CO, H::surface_blended_edge, O::exchanged},
      {SP, H::surface_blended_edge, O::exchanged}, {TO, H::surface_blended_edge, O::exchanged},
      {PI, H::surface_blended_edge, O::exchanged}, {OF, H::surface_blended_edge, O::exchanged},
      {SW, H::surface_blended_edge, O::exchanged}, {SN, H::surface_blended_edge, O::exchanged},
      {PE, H::surface_blended_edge, O::exchanged}, {BS, H::surface_blended_edge, O::exchanged},
      {SI, H::surface_silhouette, O::plain}},
     {0, H::none_unknown, O::plain}},
    {BB,
     {{BE, H::general, O::plain}, {P, H::surface_blend_bound, O::exchanged},
      {CY, H::surface_blend_bound, O::exchanged}, {CO, H::surface_blend_bound, O::exchanged},
      {SP, H::surface_blend_bound, O::exchanged}, {TO, H::surface_blend_bound, O::exchanged},
      {PI, H::surface_blend_bound, O::exchanged}, {OF, H::surface_blend_bound, O::exchanged},
      {SW, H::surface_blend_bound, O::exchanged}, {SN, H::surface_blend_bound, O::exchanged},
      {PE, H::surface_blend_bound, O::exchanged}, {BS, H::surface_blend_bound, O::exchanged},
      {SI, H::surface_silhouette, O::plain}, {BB, H::none_unknown, O::plain}},
     {0, H::none_unknown, O::plain}},
    {OF,
     {{OF, H::surface_offset, O::plain}, {SW, H::surface_swept, O::plain}, {SN, H::surface_spun, O::plain},
      {BE, H::surface_blended_edge, O::plain}, {BB, H::surface_blend_bound, O::plain},
      {SI, H::surface_silhouette, O::plain}},
     {0, H::surface_offset, O::exchanged}},
    {SI, {}, {0, H::surface_silhouette, O::exchanged}},
    {SW,
     {{P, H::plane_swept, O::exchanged}, {CY, H::cylinder_swept, O::exchanged}, {CO, H::cone_swept, O::exchanged},
      {SP, H::sphere_swept, O::exchanged}, {TO, H::torus_swept, O::exchanged}, {PI, H::surface_pipe, O::second_first},
      {SW, H::two_swept, O::plain}, {SN, H::swept_spun, O::plain}, {BE, H::surface_blended_edge, O::plain},
      {BB, H::surface_blend_bound, O::plain}, {SI, H::surface_silhouette, O::plain}},
     {0, H::surface_swept, O::exchanged}},
    {SN,
     {{P, H::plane_spun, O::exchanged}, {CY, H::cylinder_spun, O::exchanged}, {CO, H::cone_spun, O::exchanged},
      {SP, H::sphere_spun, O::exchanged}, {TO, H::torus_spun, O::exchanged}, {PI, H::surface_pipe, O::second_first},
      {SW, H::swept_spun, O::exchanged}, {SN, H::two_spun, O::plain}, {BE, H::surface_blended_edge, O::plain},
      {BB, H::surface_blend_bound, O::plain}, {SI, H::surface_silhouette, O::plain}},
     {0, H::surface_spun, O::exchanged}},
    {PE,
     {{P, H::surface_pe, O::exchanged}, {CY, H::surface_pe, O::exchanged}, {CO, H::surface_pe, O::exchanged},
      {SP, H::surface_pe, O::exchanged}, {TO, H::surface_pe, O::exchanged}, {SW, H::surface_swept, O::plain},
      {SN, H::surface_spun, O::plain}, {PE, H::two_pe, O::plain}, {BS, H::general_pe_b_surface, O::plain},
      {PI, H::surface_pipe, O::plain}, {BE, H::surface_blended_edge, O::plain},
      {BB, H::surface_blend_bound, O::plain}, {OF, H::surface_offset, O::plain},
      {SI, H::surface_silhouette, O::plain}},
     {0, H::none_unknown, O::plain}},
    {BS,
     {{PE, H::general, O::plain}, {BE, H::surface_blended_edge, O::plain}, {BB, H::surface_blend_bound, O::plain},
      {OF, H::surface_offset, O::plain}},
     {0, H::none_b_surface, O::plain}},
};
#undef ISS_SPECIAL_SECONDS

// The first level: the row of each first type from plane (50) to
// B-surface (124), -1 for a type without a row.
constexpr int first_type_base = PLANE_nt;
// Covers both ends of the range: 124 - 50 + 1 = 75, so the B-surface row sits at the last index,
// 74. A first type above 124 would need a larger count to be found.
constexpr int first_type_count = 75;

// Turns the table's row order into a direct index by type, so rows may be moved freely. Of two
// rows for one type the later would win.
std::array<int, first_type_count> make_first_level()
{
    std::array<int, first_type_count> level{};
    level.fill(-1);
    int index = 0;
    for (const row& r : special_pair_table) {
        const int at = r.type - first_type_base;
        // A row outside the range gets no entry, but the index still advances, so the rows after
        // it keep their true positions.
        if (at >= 0 && at < first_type_count) level[at] = index;
        ++index;
    }
    return level;
}

// Finds how a pair is handled without running anything. Both search and ISS_special_pair_lookup go
// through here, so what the lookup reports is what the gateway does.
cell find_cell(int type_1, int type_2)
{
    // Built once, on the first call, from the finished table.
    static const std::array<int, first_type_count> first_level = make_first_level();
    const int at = type_1 - first_type_base;
    // The range tests must come before the array access, since a node type below plane or above
    // B-surface would index outside it. Such a type, and one left at -1, is treated as unknown.
    if (at < 0 || at >= first_type_count || first_level[at] < 0) return {0, H::none_unknown, O::plain};
    const row& r = *(special_pair_table.begin() + first_level[at]);
    // The first match wins, so a second cell for the same type in a row would have no effect.
    for (const cell& c : r.cells)
        if (c.type == type_2) return c;
    return r.fallback;
}

// A PIPE node as a pipe operand.
ISS_pipe_operand pipe_operand(node* pipe)
{
    // The cast checks nothing: the caller must already know that the node is a PIPE.
    const auto* p = reinterpret_cast<PIPE_s*>(pipe);
    return ISS_pipe_operand{pipe, p->spine, p->radius};
}

// Calls the handler for an id. The surfaces a and b are already in the handler's order, as search
// has applied the cell's exchange. The signatures differ: ISS__plane_plane takes neither stack nor
// box, and the plane/sphere and two-sphere handlers take no box.
int run_handler(handler_id h, ISS_lists* lists, ISS_stack* stack, node* a, node* b, box bx, int storage,
                ISS_seed* boundary_seeds)
{
    switch (h) {
    case H::plane_plane: return ISS__plane_plane(lists, a, b, storage);
    case H::plane_cylinder: return ISS__plane_cylinder(lists, stack, a, b, bx, storage);
    case H::plane_cone: return ISS__plane_cone(lists, stack, a, b, bx, storage);
    case H::plane_sphere: return ISS__plane_sphere(lists, stack, a, b, storage);
    case H::plane_torus: return ISS__plane_torus(lists, stack, a, b, bx, storage);
    case H::plane_swept: return ISS__plane_swept(lists, stack, a, b, bx, storage);
    case H::plane_spun: return ISS__plane_spun(lists, stack, a, b, bx, storage);
    case H::two_cylinders: return ISS__two_cylinders(lists, stack, a, b, bx, storage);
    case H::cylinder_cone: return ISS__cylinder_cone(lists, stack, a, b, bx, storage);
    case H::cylinder_sphere: return ISS__cylinder_sphere(lists, stack, a, b, bx, storage);
    case H::cylinder_torus: return ISS__cylinder_torus(lists, stack, a, b, bx, storage);
    case H::cylinder_swept: return ISS__cylinder_swept(lists, stack, a, b, bx, storage);
    case H::cylinder_spun: return ISS__cylinder_spun(lists, stack, a, b, bx, storage);
    case H::two_cones: return ISS__two_cones(lists, stack, a, b, bx, storage);
    case H::cone_sphere: return ISS__cone_sphere(lists, stack, a, b, bx, storage);
    case H::cone_torus: return ISS__cone_torus(lists, stack, a, b, bx, storage);
    case H::cone_swept: return ISS__cone_swept(lists, stack, a, b, bx, storage);
    case H::cone_spun: return ISS__cone_spun(lists, stack, a, b, bx, storage);
    case H::two_spheres: return ISS__two_spheres(lists, stack, a, b, storage);
    case H::torus_sphere: return ISS__torus_sphere(lists, stack, a, b, bx, storage);
    case H::sphere_swept: return ISS__sphere_swept(lists, stack, a, b, bx, storage);
    case H::sphere_spun: return ISS__sphere_spun(lists, stack, a, b, bx, storage);
    case H::two_tori: return ISS__two_tori(lists, stack, a, b, bx, storage);
    case H::torus_swept: return ISS__torus_swept(lists, stack, a, b, bx, storage);
    case H::torus_spun: return ISS__torus_spun(lists, stack, a, b, bx, storage);
    case H::surface_pipe: {
        // The pipe handler finds the pipe among its two surfaces; its
        // operand lives here.
        node* pipe = DS_node_type(b) == PIPE_nt ? b : a;
        // The pipe goes to the handler as the operand after the other surface, whichever place it
        // had. That is why a swept or spun surface against a pipe needs no unswap.
        node* other = pipe == b ? a : b;
        // The handler receives this local's address, which is good only until the call returns.
        ISS_pipe_operand operand = pipe_operand(pipe);
        return ISS__surface_pipe(lists, stack, other, &operand, bx, storage);
    }
    case H::two_pipes: {
        ISS_pipe_operand first = pipe_operand(a), second = pipe_operand(b);
        return ISS__two_pipes(lists, stack, &first, &second, bx, storage);
    }
    case H::surface_blended_edge: return ISS__blended_edge_surface(lists, stack, a, b, bx, storage);
    case H::two_blended_edges: return ISS__two_blended_edges(lists, stack, a, b, bx, storage);
    case H::surface_blend_bound: return ISS__blend_bound_surface(lists, stack, a, b, bx, storage);
    case H::surface_offset: return ISS__offset_surface(lists, stack, a, b, bx, storage);
    // The only handler that is given the caller's boundary seeds; for other pairs they are
    // ignored.
    case H::surface_silhouette: return ISS__silhouette_surface(lists, stack, a, b, bx, storage, boundary_seeds);
    case H::surface_pe: return ISS__pe_surface(lists, stack, a, b, bx, storage);
    case H::two_pe: return ISS__two_pe_surfaces(lists, stack, a, b, bx, storage);
    case H::surface_swept: return ISS__surface_swept(lists, stack, a, b, bx, storage);
    case H::surface_spun: return ISS__surface_spun(lists, stack, a, b, bx, storage);
    // Two swept surfaces: the first is an extrusion of its own.
    case H::two_swept: return ISS__surface_swept(lists, stack, a, b, bx, storage);
    case H::swept_spun: return ISS__swept_spun(lists, stack, a, b, bx, storage);
    case H::two_spun: return ISS__spun_spun(lists, stack, a, b, bx, storage);
    // The warning does not stop the search; the general method runs as for the plain general id.
    case H::general_pe_b_surface:
        ERR_report(module_name, file_label, "ISS__seek_intersections", ERR_warning, 0,
                   "Not implemented for PE and B-surface but having a go...");
        return ISS__general(lists, stack, a, b, bx, nullptr, storage);
    // No given data is passed from the gateway, so the general method starts here with a null
    // pointer in that place.
    case H::general: return ISS__general(lists, stack, a, b, bx, nullptr, storage);
    case H::none_unknown:
    case H::none_b_surface: break;
    }
    // Reached only for the two ids without a handler. search reports those before it would call
    // this function, so the cases mainly keep the switch complete.
    return ISS_code_failure;
}

// Lines count here too: these are the three curve types whose sense depends on the senses of the
// two surfaces.
bool is_conic(node* curve)
{
    const int t = DS_node_type(curve);
    return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt;
}

// Runs in a fixed order: coincidence, table lookup, handler, unswap, sense correction. The
// handler's code is returned unchanged by the last two steps, which touch only the results. Errors
// raised on the way are caught in ISS__seek_intersections.
int search(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b, int storage,
           ISS_seed* boundary_seeds)
{
    // Answers 0 and 1 end the search with the coincident code and no curves; 2, 3 and 4 go on to
    // the table; anything else is reported as an internal error.
    const int coincidence = COI_surface_surface(surface_1, surface_2);
    if (coincidence == 0 || coincidence == 1) return ISS_code_coincident;
    if (coincidence < 2 || coincidence > 4) {
        ERR_report(module_name, file_label, "ISS__seek_intersections", ERR_mild_internal, 0,
                   "Strange enum returned from COI");
        return ISS_code_failure;
    }
    const cell c = find_cell(DS_node_type(surface_1), DS_node_type(surface_2));
    int code = ISS_code_failure;
    // For a pair without a handler the code keeps its initial failure value.
    if (c.handler == H::none_unknown) {
        ERR_report(module_name, file_label, "ISS__seek_intersections", ERR_mild_internal, 0, unknown_type);
    } else if (c.handler == H::none_b_surface) {
        ERR_report(module_name, file_label, "ISS__seek_intersections", ERR_mild_internal, 0, no_b_surface_case,
                   surface_2);
    } else if (c.how == O::plain) {
        code = run_handler(c.handler, lists, stack, surface_1, surface_2, b, storage, boundary_seeds);
    } else {
        // Both remaining orders turn the surfaces round; they differ in what comes back. Plane
        // handlers called for cylinder against plane see (plane, cylinder), so their results must
        // be unswapped. For swept against pipe, run_handler gets (pipe, swept) but calls
        // ISS__surface_pipe with the swept surface first and the pipe second, which is the
        // caller's order already, so an unswap would spoil it.
        code = run_handler(c.handler, lists, stack, surface_2, surface_1, b, storage, boundary_seeds);
        if (c.how == O::exchanged) ISS_unswap_results(lists, stack);
    }
    // Results the general method marked final are already in the sense for
    // surfaces of opposite senses (it flips the lines, circles and ellipses
    // in the lists itself); flipping them here again would undo that.
    const bool final_results = stack->top != nullptr && stack->top->results_final == 1;
    // Comes after the unswap, so the results are corrected in the caller's order. Surfaces of
    // equal sense need nothing.
    if (ISS__sense(surface_1) != ISS__sense(surface_2) && !final_results) {
        const ISS_segment* first = stack->top == nullptr ? nullptr : stack->top->results;
        // Only one of the two routes may run, or a curve could be turned twice. When the frame's
        // first piece has a start, the results are bounded and are corrected through the stack;
        // otherwise the curves are still in the list and are flipped there.
        if (first != nullptr && first->start != nullptr) {
            ISS_unswap_conic_results(stack);
        } else {
            // Only the result curves are walked; secondary curves and curves of other types keep
            // their sense.
            for (node* curve = lists->result_curves; curve != nullptr; curve = ISS__next_curve(curve))
                if (is_conic(curve)) GDS_flip_sense(curve);
        }
    }
    return code;
}
}  // namespace

// Describes what the gateway would do for two node types, without surfaces and without running a
// handler.
ISS_special_pair ISS_special_pair_lookup(int type_1, int type_2)
{
    const cell c = find_cell(type_1, type_2);
    ISS_special_pair out{};
    // True for both turned orders, while the next field is true only when the results are put back
    // as well. For swept against pipe this gives exchanged true and unswap false.
    out.exchanged = c.how != O::plain;
    out.unswap = c.how == O::exchanged;
    out.warn_pe_b_surface = c.handler == H::general_pe_b_surface;
    // Null means that the pair has a handler. Exactly one of message and handler_name is set for a
    // pair.
    out.message = c.handler == H::none_unknown ? unknown_type : c.handler == H::none_b_surface ? no_b_surface_case : nullptr;
    out.handler_name = nullptr;
    // Indexed by handler_id, so entry for entry it follows that enumeration. Some names occur
    // twice because two ids lead to one function: two_swept gives "ISS__surface_swept" just as
    // surface_swept does, and both general ids give "ISS__general".
    static const char* const names[] = {
        nullptr, nullptr,
        "ISS__plane_plane", "ISS__plane_cylinder", "ISS__plane_cone", "ISS__plane_sphere", "ISS__plane_torus",
        "ISS__plane_swept", "ISS__plane_spun",
        "ISS__two_cylinders", "ISS__cylinder_cone", "ISS__cylinder_sphere", "ISS__cylinder_torus",
        "ISS__cylinder_swept", "ISS__cylinder_spun",
        "ISS__two_cones", "ISS__cone_sphere", "ISS__cone_torus", "ISS__cone_swept", "ISS__cone_spun",
        "ISS__two_spheres", "ISS__torus_sphere", "ISS__sphere_swept", "ISS__sphere_spun",
        "ISS__two_tori", "ISS__torus_swept", "ISS__torus_spun",
        "ISS__surface_pipe", "ISS__two_pipes", "ISS__blended_edge_surface", "ISS__two_blended_edges",
        "ISS__blend_bound_surface", "ISS__offset_surface", "ISS__silhouette_surface", "ISS__pe_surface",
        "ISS__two_pe_surfaces", "ISS__surface_swept", "ISS__surface_spun", "ISS__surface_swept", "ISS__swept_spun",
        "ISS__spun_spun", "ISS__general", "ISS__general",
    };
    out.handler_name = names[static_cast<int>(c.handler)];
    return out;
}

// The lists are cleared first, so on each way out they hold only what this call found. A caller
// must have taken over or released earlier contents beforehand, as the reset frees nothing.
int ISS__seek_intersections(ISS_lists* lists, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                            int storage, ISS_seed* boundary_seeds)
{
    *lists = ISS_lists{};
    // Tested before the error frame is set up and before search, which reads the node types of
    // both surfaces.
    if (surface_1 == nullptr || surface_2 == nullptr) {
        ERR_report(module_name, file_label, "ISS__seek_intersections", ERR_mild_internal, 0,
                   "null illegal: surface_1 $=node surface_2 $=node", surface_1, surface_2);
        return ISS_code_failure;
    }
    // Has to exist before the try block, because the catch asks it whether the failure belongs to
    // this frame.
    ERR_handler_scope handler;
    try {
        return search(lists, stack, surface_1, surface_2, b, storage, boundary_seeds);
    } catch (const ERR_unwind& failure) {
        // A failure meant for an outer frame is passed on at once, without cleaning up here.
        if (!handler.catches(failure)) throw;
        // A handler that was broken off may have left blend-box data attached to the surfaces.
        // Both are cleared before the module is looked at, so it happens for each failure caught
        // here.
        DS_free_any_ephemeral(surface_1, ISS_blend_box_eph_class);
        DS_free_any_ephemeral(surface_2, ISS_blend_box_eph_class);
        ERR_record last;
        ERR_last_error(&last);
        // These failures count as a search that did not succeed: nothing more is reported, and the
        // lists keep the results stored before the break.
        if (std::strcmp(last.module, "ISS") == 0 || std::strcmp(last.module, "MAR") == 0) return ISS_code_failure;
        // The code is taken from the record read above, so the outer level sees the original error
        // code and not a new one.
        ERR_report(module_name, file_label, "ISS__seek_intersections", ERR_resignal, last.code, "");
        return ISS_code_failure;
    }
}
