// B-curve makers: a "B_CURVE" built from NURBS data given by parts, or
// wrapped around data a caller has built, then the optional classifications
// and checks of the data in a fixed order; and the knot counts of the
// module that the geometry checker uses.
//
// Invariants: a maker hands back the node it made whatever the checks
// answer, and the caller decides what a failed check means; the one case
// that makes no node is data whose counts or multiplicities do not fit the
// 16-bit fields that hold them (reported, result 4, out null). The checks
// write only `knot_type` and `closed`, logging permanent data first.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_B_CURVE";

constexpr int largest_stored_count = std::numeric_limits<std::int16_t>::max();

bool fits_count(int value) { return value >= 1 && value <= largest_stored_count; }

// The first value of the data that the 16-bit fields cannot hold, or
// nothing when all fit: counts and multiplicities run from 1, a degree from
// 0.
std::optional<int> first_value_out_of_range(int degree, int n_vertices, int n_knots, const int* multiplicities,
                                            int vertex_dim)
{
    if (degree < 0 || degree > largest_stored_count) return degree;
    for (int count : {n_vertices, n_knots, vertex_dim})
        if (!fits_count(count)) return count;
    for (int i = 0; i < n_knots; ++i)
        if (!fits_count(multiplicities[i])) return multiplicities[i];
    return std::nullopt;
}

}  // namespace

CNS_b_curve_result_t CNS_b_curve(B_CURVE_s** out, int degree, int n_vertices, const double* vertices, int n_knots,
                                 const double* knots, const int* multiplicities, bool classify_knots, int knot_type,
                                 bool check_periodic_closed, bool check_periodic_g1, bool periodic,
                                 bool classify_closure, bool closed, bool rational, int vertex_dim,
                                 bool classify_form, int curve_form, int permanence)
{
    (void)knot_type;
    *out = nullptr;
    if (const auto bad = first_value_out_of_range(degree, n_vertices, n_knots, multiplicities, vertex_dim); bad) {
        ERR_report(module_name, file_label, "CNS_b_curve", ERR_mild_internal, 0,
                   "B-curve count or multiplicity $d out of range", *bad);
        return CNS_b_curve_error;
    }
    B_CURVE_s* curve = GDS_create_b_curve(vertex_dim, degree, n_vertices, vertices, n_knots, knots, multiplicities,
                                          periodic, closed, rational, permanence);
    *out = curve;
    NURBS_CURVE_s* nurbs = curve->nurbs;
    DS_log_if_old(reinterpret_cast<node*>(nurbs));
    nurbs->curve_form = static_cast<decltype(nurbs->curve_form)>(curve_form);
    return perform_curve_checks(curve, classify_knots, check_periodic_closed, check_periodic_g1, classify_closure,
                                classify_form);
}

CNS_b_curve_result_t perform_curve_checks(B_CURVE_s* curve, bool classify_knots, bool check_periodic_closed,
                                          bool check_periodic_g1, bool classify_closure, bool classify_form)
{
    (void)classify_form;
    NURBS_CURVE_s* nurbs = curve->nurbs;
    const int n = nurbs->n_knots;
    const BGE_mult* mult = nurbs->knot_mult->mult;
    const double* knots = nurbs->knots->knots;
    const int start = BGE_knot_index_from_start(nurbs->degree + 1, n, mult);
    const int end = BGE_knot_index_from_end(nurbs->degree + 1, n, mult);
    if (start < 0 || end < 0 || start >= n || end >= n || std::fabs(knots[end] - knots[start]) <= RES_angular())
        return CNS_b_curve_degenerate_range;
    if (classify_knots) {
        DS_log_if_old(reinterpret_cast<node*>(nurbs));
        nurbs->knot_type = static_cast<decltype(nurbs->knot_type)>(BGE_classify_knots(nurbs->degree, n, knots, mult));
    }
    if (classify_closure) {
        const bool closed = QCU_check_b_curve_closed(curve);
        DS_log_if_old(reinterpret_cast<node*>(nurbs));
        nurbs->closed = closed;
    }
    if (check_periodic_closed && nurbs->periodic && !nurbs->closed) return CNS_b_curve_periodic_open;
    if (check_periodic_g1 && nurbs->periodic && !QCU_check_b_curve_G1_join(curve)) return CNS_b_curve_not_g1;
    return CNS_b_curve_made;
}

CNS_b_curve_result_t CNS_b_curve_from_nurbs(B_CURVE_s** out, NURBS_CURVE_s* nurbs, bool classify_knots,
                                            bool check_periodic_closed, bool check_periodic_g1,
                                            bool classify_closure, bool classify_form)
{
    *out = GDS_create_b_curve_of_nurbs(nurbs);
    return perform_curve_checks(*out, classify_knots, check_periodic_closed, check_periodic_g1, classify_closure,
                                classify_form);
}

// ---------------------------------------------------------------------------
// Knot counts
// ---------------------------------------------------------------------------

void CNS_knot_multiplicity(int* total, int* forward, int order, const double* knots, int n, int index)
{
    const double scale = knots[n - order] - knots[order - 1];
    SPL_knot_multiplicity(total, forward, knots, n, index, scale);
}

int CNS_cpc_span_count(const CPC_s* cpc)
{
    const BSPLINE_CURVE_s* bspline = cpc->bspline;
    const KNOT_VECTOR_s* vector = bspline->knot_vector;
    const int k = bspline->order;
    // Received data: count no further than the knots the node holds.
    const int n = std::min<int>(vector->knot_count, DS_variable_length(vector));
    if (k < 1 || n - k < k - 1) return 0;
    const double* knots = vector->knots;
    const double scale = knots[n - k] - knots[k - 1];
    int distinct = 0;
    int i = k - 1;
    while (i <= n - k) {
        int total = 1, forward = 1;
        SPL_knot_multiplicity(&total, &forward, knots, n, i, scale);
        ++distinct;
        i += forward;
    }
    return distinct - 1;
}
