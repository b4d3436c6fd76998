// B-surface makers: a "B_SURFACE" built from NURBS data given by parts in
// two directions, or wrapped around data a caller has built, then the
// optional classifications and checks of the data in a fixed order.
//
// Invariants: a maker hands back the node it made whatever the checks
// answer, and the caller decides what a failed check means; the one case
// that makes no node is data whose counts or multiplicities do not fit the
// 16-bit fields that hold them (reported, result 10, out null). The
// surface form and the knot types start as 1 (not yet known); the checks
// write only the knot types and the closed flags, logging permanent data
// first.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_B_SURFACE";

constexpr int largest_stored_count = std::numeric_limits<std::int16_t>::max();

bool fits_count(int value) { return value >= 1 && value <= largest_stored_count; }

// The data of one parameter direction as given to the maker.
struct direction_data {
    int degree;
    int n_vertices;
    int n_knots;
    const int* multiplicities;
};

// The first value of the data that the 16-bit fields cannot hold, or
// nothing when all fit: counts and multiplicities run from 1, a degree from
// 0.
std::optional<int> first_value_out_of_range(const direction_data& u, const direction_data& v, int vertex_dim)
{
    if (!fits_count(vertex_dim)) return vertex_dim;
    for (const direction_data* d : {&u, &v}) {
        if (d->degree < 0 || d->degree > largest_stored_count) return d->degree;
        for (int count : {d->n_vertices, d->n_knots})
            if (!fits_count(count)) return count;
        for (int i = 0; i < d->n_knots; ++i)
            if (!fits_count(d->multiplicities[i])) return d->multiplicities[i];
    }
    return std::nullopt;
}

// The length of the parameter range of one direction: from the distinct
// knot where the multiplicities summed from the front first exceed the
// degree to the one where those summed from the back do; 0 when the knots
// give no such range.
double range_length(int degree, int n_knots, const KNOT_MULT_s* mult, const KNOT_SET_s* knots)
{
    const int start = BGE_knot_index_from_start(degree + 1, n_knots, mult->mult);
    const int end = BGE_knot_index_from_end(degree + 1, n_knots, mult->mult);
    if (start < 0 || end < 0 || start >= n_knots || end >= n_knots) return 0.0;
    return knots->knots[end] - knots->knots[start];
}

void store_closure(NURBS_SURF_s* nurbs, bool u_closed, bool v_closed)
{
    DS_log_if_old(reinterpret_cast<node*>(nurbs));
    nurbs->u_closed = u_closed;
    nurbs->v_closed = v_closed;
}

// The result of the seam test for the periodic directions, from the codes
// of `BSU_G1_seams`.
CNS_b_surface_result_t seam_result(const NURBS_SURF_s* nurbs)
{
    if (nurbs->u_periodic && nurbs->v_periodic) {
        switch (BSU_G1_seams(nurbs, BSU_check_both_seams)) {
        case 0: return CNS_b_surface_made;
        case 2: return CNS_b_surface_v_not_g1;
        case 5: return CNS_b_surface_u_not_g1;
        case 7: return CNS_b_surface_both_not_g1;
        default: return CNS_b_surface_error;
        }
    }
    if (nurbs->u_periodic) {
        switch (BSU_G1_seams(nurbs, BSU_check_u_seam)) {
        case 1: return CNS_b_surface_made;
        case 3: return CNS_b_surface_u_not_g1;
        default: return CNS_b_surface_error;
        }
    }
    if (nurbs->v_periodic) {
        switch (BSU_G1_seams(nurbs, BSU_check_v_seam)) {
        case 4: return CNS_b_surface_made;
        case 6: return CNS_b_surface_v_not_g1;
        default: return CNS_b_surface_error;
        }
    }
    return CNS_b_surface_made;
}

}  // namespace

CNS_b_surface_result_t CNS_b_surface(B_SURFACE_s** out, int u_degree, int v_degree, int n_u_vertices,
                                     int n_v_vertices, const double* vertices, int n_u_knots, int n_v_knots,
                                     const double* u_knots, const double* v_knots, const int* u_multiplicities,
                                     const int* v_multiplicities, bool classify_knots, int u_knot_type,
                                     int v_knot_type, bool check_periodic_closed, bool check_periodic_g1,
                                     bool u_periodic, bool v_periodic, bool classify_closure, bool u_closed,
                                     bool v_closed, bool rational, int vertex_dim, bool classify_form,
                                     int surface_form, bool classify_convexity, int convexity, char sense,
                                     int permanence)
{
    (void)u_knot_type;
    (void)v_knot_type;
    (void)surface_form;
    (void)convexity;
    *out = nullptr;
    const direction_data u{u_degree, n_u_vertices, n_u_knots, u_multiplicities};
    const direction_data v{v_degree, n_v_vertices, n_v_knots, v_multiplicities};
    if (const auto bad = first_value_out_of_range(u, v, vertex_dim); bad) {
        ERR_report(module_name, file_label, "CNS_b_surface", ERR_mild_internal, 0,
                   "B-surface count or multiplicity $d out of range", *bad);
        return CNS_b_surface_error;
    }
    *out = GDS_create_b_surface_of_data(u_degree, v_degree, n_u_vertices, n_v_vertices, vertices, n_u_knots,
                                        n_v_knots, u_knots, v_knots, u_multiplicities, v_multiplicities, u_periodic,
                                        v_periodic, u_closed, v_closed, rational, vertex_dim, sense, permanence);
    return perform_checks(*out, classify_knots, check_periodic_closed, check_periodic_g1, classify_closure,
                          classify_form, classify_convexity);
}

CNS_b_surface_result_t CNS_b_surface_from_nurbs(B_SURFACE_s** out, NURBS_SURF_s* nurbs, bool classify_knots,
                                                bool check_periodic_closed, bool check_periodic_g1,
                                                bool classify_closure, bool classify_form, bool classify_convexity)
{
    *out = GDS_create_b_surface(nurbs);
    return perform_checks(*out, classify_knots, check_periodic_closed, check_periodic_g1, classify_closure,
                          classify_form, classify_convexity);
}

CNS_b_surface_result_t perform_checks(B_SURFACE_s* surface, bool classify_knots, bool check_periodic_closed,
                                      bool check_periodic_g1, bool classify_closure, bool classify_form,
                                      bool classify_convexity)
{
    NURBS_SURF_s* nurbs = surface->nurbs;
    const double du = range_length(nurbs->u_degree, nurbs->n_u_knots, nurbs->u_knot_mult, nurbs->u_knots);
    const double dv = range_length(nurbs->v_degree, nurbs->n_v_knots, nurbs->v_knot_mult, nurbs->v_knots);
    const double angular = RES_angular();
    const bool u_degenerate = !(std::fabs(du) > angular);
    const bool v_degenerate = !(std::fabs(dv) > angular);
    if (u_degenerate) return v_degenerate ? CNS_b_surface_both_degenerate : CNS_b_surface_u_degenerate;
    if (v_degenerate) return CNS_b_surface_v_degenerate;

    if (classify_knots) {
        DS_log_if_old(reinterpret_cast<node*>(nurbs));
        nurbs->u_knot_type = static_cast<decltype(nurbs->u_knot_type)>(
            BGE_classify_knots(nurbs->u_degree, nurbs->n_u_knots, nurbs->u_knots->knots, nurbs->u_knot_mult->mult));
        nurbs->v_knot_type = static_cast<decltype(nurbs->v_knot_type)>(
            BGE_classify_knots(nurbs->v_degree, nurbs->n_v_knots, nurbs->v_knots->knots, nurbs->v_knot_mult->mult));
    }

    if (classify_closure) {
        switch (QSU_check_closure(reinterpret_cast<node*>(surface), 0)) {
        case 0: store_closure(nurbs, true, true); break;
        case 2: store_closure(nurbs, true, false); break;
        case 5: store_closure(nurbs, false, true); break;
        case 7: store_closure(nurbs, false, false); break;
        default:
            ERR_report(module_name, file_label, "perform_checks", ERR_mild_internal, 0,
                       "invalid return from closure check");
            return CNS_b_surface_error;
        }
    }

    if (check_periodic_closed) {
        const bool u_open = nurbs->u_periodic && !nurbs->u_closed;
        const bool v_open = nurbs->v_periodic && !nurbs->v_closed;
        if (u_open) return v_open ? CNS_b_surface_both_open : CNS_b_surface_u_open;
        if (v_open) return CNS_b_surface_v_open;
    }

    if (check_periodic_g1) {
        const CNS_b_surface_result_t seams = seam_result(nurbs);
        if (seams != CNS_b_surface_made) return seams;
    }

    if (classify_form)
        ERR_report(module_name, file_label, "perform_checks", ERR_warning, 0, "surface form not implemented yet");
    if (classify_convexity)
        ERR_report(module_name, file_label, "perform_checks", ERR_warning, 0, "convexity not implemented yet");
    return CNS_b_surface_made;
}
