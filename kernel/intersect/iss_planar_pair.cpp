// Two planar surfaces, not both plane nodes, intersected through the two
// planes that carry them: a line, an isolated point, or the finding that
// one region lies in the other; what is found must lie on both given
// surfaces.
//
// Invariants: the planes and everything the plane intersection makes are
// cleared before return, an unwind included; the result line follows the
// request's storage.
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

namespace {

bool on_surface(vector point, node* surface)
{
    svec s{};
    return COI_pvec_surface(&s, point, surface);
}

bool on_both(vector point, node* surface_1, node* surface_2)
{
    return on_surface(point, surface_1) && on_surface(point, surface_2);
}

bool all_set(interval u, interval v)
{
    return u.low != NULL_DOUBLE && u.high != NULL_DOUBLE && v.low != NULL_DOUBLE && v.high != NULL_DOUBLE;
}

// Whether the region of `surface` (its four corners and its centre) lies on
// `other` inside the other's working ranges.
bool region_inside(ISS_stack* stack, node* surface, interval u, interval v, node* other, interval other_u,
                   interval other_v)
{
    const double parms[5][2] = {{u.low, v.low},   {u.high, v.low},  {u.high, v.high},
                                {u.low, v.high},  {0.5 * (u.low + u.high), 0.5 * (v.low + v.high)}};
    (void)stack;
    for (const auto& p : parms) {
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, p[0], p[1], surface, false, false) != 0) return false;
        svec there{};
        if (!COI_pvec_surface(&there, at.pvec, other)) return false;
        there.surface = other;
        if (QSU_parameterise_svec(&there) == 2) return false;
        if (!ISS2_parms_in_ranges(there.u, there.v, other_u, other_v, other)) return false;
    }
    return true;
}

}  // namespace

int ISS1__planar_pair(ISS_results* results, ISS_lists* lists, ISS_special_outcome* forms, ISS_stack* stack,
                      node* surface_1, node* surface_2, box b)
{
    const ISS_frame* frame = stack->top;
    const bool whole = frame->caller == ISS_caller_whole;
    forms->code_only = whole ? 1 : 0;
    const box region = b.x.low == NULL_DOUBLE ? RES_size_box() : b;

    // What survives the temporaries: the line or the point found.
    bool line = false, point = false;
    vector root{}, direction{}, at_start{}, at_end{}, the_point{};
    int code = ISS_code_failure;

    {
        // The planes, their work blocks and what the plane intersection
        // makes are all temporaries of this scope.
        DS_temp_scope temporaries;
        svec any_1{}, any_2{};
        PLANE_s* planes[2] = {nullptr, nullptr};
        if (QSU_any_svec(&any_1, surface_1) == 0 && QSU_any_svec(&any_2, surface_2) == 0) {
            const svec* any[2] = {&any_1, &any_2};
            node* surfaces[2] = {surface_1, surface_2};
            for (int k = 0; k < 2; ++k) {
                const ISS1_surface_shape& shape = forms->surface[k].shape;
                planes[k] = GDS_create_plane(any[k]->pvec, shape.symmetry_direction, DS_temporary, shape.direction);
                if (planes[k] != nullptr && ISS__sense(surfaces[k]) == '-') planes[k]->sense = '-';
            }
        }
        if (planes[0] != nullptr && planes[1] != nullptr) {
            ISS_segment pieces{};
            ISS_svec_pair* isolated = nullptr;
            ISS_svec_pair* terminators = nullptr;
            const int found = ISS_intersect(&pieces, &isolated, &terminators, ISS__node(planes[0]),
                                            ISS__node(planes[1]), region, DS_temporary, nullptr, nullptr);
            switch (found) {
            case ISS_code_curves:
                if (pieces.start != nullptr && pieces.next == nullptr &&
                    DS_node_type(pieces.start->curve) == LINE_nt && on_both(pieces.start->pvec, surface_1, surface_2) &&
                    on_both(pieces.end->pvec, surface_1, surface_2)) {
                    const auto* l = reinterpret_cast<LINE_s*>(pieces.start->curve);
                    line = true;
                    root = l->pvec;
                    direction = l->sense == '-' ? -l->direction : l->direction;
                    at_start = pieces.start->pvec;
                    at_end = pieces.end->pvec;
                    code = ISS_code_curves;
                }
                break;
            case ISS_code_points:
                if (whole && isolated != nullptr && isolated->next == nullptr) {
                    const vector mid = 0.5 * (isolated->svec_1->pvec + isolated->svec_2->pvec);
                    if (on_both(mid, surface_1, surface_2)) {
                        point = true;
                        the_point = mid;
                        code = ISS_code_points;
                    }
                }
                break;
            case ISS_code_coincident: {
                interval u1{}, v1{}, u2{}, v2{};
                ISS2_surface_ranges(&u1, &v1, stack, surface_1);
                ISS2_surface_ranges(&u2, &v2, stack, surface_2);
                if (all_set(u1, v1) && all_set(u2, v2) &&
                    (region_inside(stack, surface_1, u1, v1, surface_2, u2, v2) ||
                     region_inside(stack, surface_2, u2, v2, surface_1, u1, v1)))
                    code = ISS_code_coincident;
                break;
            }
            case ISS_code_none:
                code = ISS_code_none;
                break;
            default:
                break;
            }
        }
    }
    const int storage = frame->result_storage;
    node* curve = line ? ISS__node(GDS_create_line(root, direction, storage)) : nullptr;
    ISS1_keep_solution(results, lists, stack, curve, whole, at_start, at_end, point ? &the_point : nullptr, surface_1,
                       surface_2);
    return code;
}
