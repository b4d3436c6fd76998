// Surface regions: a new surface covering a parameter box of another. A
// B-surface is cut to the box at the B-spline level; a swept or spun
// surface is rebuilt over its profile cut to the u interval (the whole sweep
// or revolution is kept, whatever the v interval); an offset surface is
// rebuilt over the region of its base.
//
// Invariants:
// - a null result leaves nothing behind: the cut profile, the extracted base
//   of an offset and the data of a B-surface that could not be made are
//   deleted before the call returns or unwinds;
// - no bound of a B-surface box lies closer than 100 `RES_linear` (in model
//   length) past a knot, so that no extracted span is a sliver;
// - the result of a '-' surface other than an offset surface has sense '-'
//   (an offset takes its sense from its base's region);
// - chains of offset surfaces are followed at most `CNS_offset_nesting_limit`
//   deep, so a received offset that is its own base ends in a null result.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_EXTRACT_SURFACE_REGION";
constexpr const char* routine = "CNS_extract_surface_region";

node* as_node(void* p) { return static_cast<node*>(p); }

// A low bound less than `tol` below the nearest knot above it moves to that
// knot minus `tol`, but not below the middle of the knot and the one before
// it; below the first knot there is no knot before, and no such limit.
void push_low_bound(double* t, const double* knots, int n, double tol)
{
    int j = 0;
    while (j < n && knots[j] <= *t) ++j;
    if (j == n) return;
    const double k = knots[j];
    const double gap = k - *t;
    if (!(gap > 0.0 && gap < tol)) return;
    double moved = k - tol;
    if (j > 0) moved = std::max(moved, 0.5 * (knots[j - 1] + k));
    *t = moved;
}

// A high bound less than `tol` above the nearest knot below it moves to that
// knot plus `tol`, but not above the middle of the knot and the one after it;
// above the last knot there is no knot after, and no such limit.
void push_high_bound(double* t, const double* knots, int n, double tol)
{
    int j = n - 1;
    while (j >= 0 && knots[j] >= *t) --j;
    if (j < 0) return;
    const double k = knots[j];
    const double gap = *t - k;
    if (!(gap > 0.0 && gap < tol)) return;
    double moved = k + tol;
    if (j + 1 < n) moved = std::min(moved, 0.5 * (k + knots[j + 1]));
    *t = moved;
}

void push_direction_off_knots(interval* range, const NURBS_SURF_s* nurbs, bool in_u, double scale)
{
    if (!(scale > 0.0) || scale == NULL_DOUBLE) return;
    const int n = in_u ? nurbs->n_u_knots : nurbs->n_v_knots;
    const KNOT_SET_s* knot_set = in_u ? nurbs->u_knots : nurbs->v_knots;
    const KNOT_MULT_s* mult_set = in_u ? nurbs->u_knot_mult : nurbs->v_knot_mult;
    if (n < 2 || knot_set == nullptr || mult_set == nullptr || DS_variable_length(knot_set) < n ||
        DS_variable_length(mult_set) < n)
        return;
    const double* knots = knot_set->knots;
    const double tol = 100.0 * RES_linear() / scale;
    push_low_bound(&range->low, knots, n, tol);
    const bool periodic = in_u ? nurbs->u_periodic : nurbs->v_periodic;
    double period = 0.0;
    if (periodic) {
        const int degree = in_u ? nurbs->u_degree : nurbs->v_degree;
        const double start = knots[BGE_knot_index_from_start(degree + 1, n, mult_set->mult)];
        const double end = knots[BGE_knot_index_from_end(degree + 1, n, mult_set->mult)];
        if (range->high > end) period = end - start;
    }
    range->high -= period;
    push_high_bound(&range->high, knots, n, tol);
    range->high += period;
}

node* b_surface_region(B_SURFACE_s* surface, interval u, interval v, bool clamp, int node_class)
{
    const NURBS_SURF_s* source = surface->nurbs;
    if (source == nullptr) return nullptr;
    push_box_off_knots(&u, &v, surface);
    NURBS_SURF_s* data = BSU_extract_new_region(source, u, v, clamp);
    if (data == nullptr) return nullptr;
    if (node_class == DS_permanent) BGE_make_nurbs_surf_permanent(data);
    B_SURFACE_s* region = nullptr;
    if (CNS_b_surface_from_nurbs(&region, data, true, true, true, true, false, false) != CNS_b_surface_made) {
        // The data (permanent for class 2) and the refused node go before
        // the report unwinds, so that nothing is left without an owner.
        if (region != nullptr)
            GDS_delete_node(as_node(region));
        else
            BGE_free_nurbs_surf(data);
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "CNS_b_surface_from_nurbs failed");
        return nullptr;
    }
    if (QSU_b_surf_init_data(surface)->self_int == 2) {
        SURFACE_DATA_s* data_of_region = QSU_b_surf_init_data(region);
        DS_log_if_old(as_node(data_of_region));
        data_of_region->self_int = 2;
    }
    return as_node(region);
}

// The profile piece over `u` as a new curve, bounded whole, and the surface
// that `make` builds from it: the surface, or null (the piece deleted) after
// the report `failure`.
template <class Make>
node* surface_over_profile_piece(node* surface, node* profile, interval u, int extraction_flag, int node_class,
                                 int curve_flag, const char* failure, Make&& make)
{
    node* cut = CNS_extract_curve_interval(profile, u.low, u.high, extraction_flag, node_class, curve_flag != 0);
    CNS_temporary_geometry piece(cut);
    if (cut == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to extract $i \n from profile $=node of $=node",
                   u, profile, surface);
        return nullptr;
    }
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, cut);
    node* made = nullptr;
    const bool good = make(&made, &start, &end);
    CNS_temporary_geometry made_guard(made);
    if (!good) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, failure);
        return nullptr;
    }
    // The piece is now the profile of the new surface.
    piece.release();
    made_guard.release();
    return made;
}

node* extract_region(node* surface, interval u, interval v, int* extraction_flag, int node_class, int curve_flag,
                     int depth)
{
    node* result = nullptr;
    char sense = '+';
    switch (DS_node_type(surface)) {
        case OFFSET_SURF_nt: {
            auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
            node* base_region = nullptr;
            if (depth < CNS_offset_nesting_limit && offset->surface != nullptr)
                base_region =
                    extract_region(offset->surface, u, v, extraction_flag, node_class, curve_flag, depth + 1);
            CNS_temporary_geometry base(base_region);
            if (base_region == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Failed to extract $i , $i \n from underlying $=node of $=node", u, v, offset->surface,
                           surface);
                return nullptr;
            }
            node* made = nullptr;
            *extraction_flag = CNS_offset_surface(&made, base_region, offset->offset, node_class, 0, 0);
            if (made == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to offset extracted underlie");
                return nullptr;
            }
            // The base region now lies under the offset (or, for a
            // negligible offset, is the result itself).
            base.release();
            return made;
        }
        case SWEPT_SURF_nt: {
            auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
            sense = swept->sense;
            const vector sweep = swept->sweep;
            result = surface_over_profile_piece(surface, swept->section, u, *extraction_flag, node_class, curve_flag,
                                                "Failed to sweep extracted profile",
                                                [&](node** made, const cvec* start, const cvec* end) {
                                                    return CNS_swept_surface(made, start, end, sweep, 0,
                                                                             node_class) == 4 &&
                                                           *made != nullptr;
                                                });
            break;
        }
        case SPUN_SURF_nt: {
            auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
            sense = spun->sense;
            cvec profile_start{}, profile_end{};
            const bounded_curve profile = CNS_spun_profile_bcurve(&profile_start, &profile_end, spun);
            node* curve = profile.end != nullptr ? profile.end->curve : spun->profile;
            const vector base = spun->base, axis = spun->axis;
            result = surface_over_profile_piece(surface, curve, u, *extraction_flag, node_class, curve_flag,
                                                "Failed to spin extracted profile",
                                                [&](node** made, const cvec* start, const cvec* end) {
                                                    return CNS_spun_surface(made, start, end, base, axis, 0.0, 1.0,
                                                                            CNS_spun_general, false,
                                                                            node_class) == 6 &&
                                                           *made != nullptr;
                                                });
            break;
        }
        case B_SURFACE_nt: {
            auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
            sense = b->sense;
            result = b_surface_region(b, u, v, *extraction_flag != 0, node_class);
            break;
        }
        default:
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Not implemented for this surface type: $=node", surface);
            return nullptr;
    }
    if (result != nullptr && sense == '-') GDS_flip_sense(result);
    return result;
}

}  // namespace

void push_box_off_knots(interval* u, interval* v, B_SURFACE_s* surface)
{
    const NURBS_SURF_s* nurbs = surface->nurbs;
    if (nurbs == nullptr) return;
    double u_scale = 0.0, v_scale = 0.0;
    QSU_parameter_scale(&u_scale, &v_scale, as_node(surface));
    push_direction_off_knots(u, nurbs, true, u_scale);
    push_direction_off_knots(v, nurbs, false, v_scale);
}

node* CNS_extract_surface_region(node* surface, interval u, interval v, int* extraction_flag, int node_class,
                                 int curve_flag)
{
    return extract_region(surface, u, v, extraction_flag, node_class, curve_flag, 0);
}
