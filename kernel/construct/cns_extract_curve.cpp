// Pieces of curves between two parameters as curves of B-spline form, and
// the control points of a B-curve's Bezier segments for the rendering
// output.
//
// Invariants:
// - A piece runs the way its source runs: a B-curve or SP-curve piece of a
//   '-' source is given sense '-'; a circle or ellipse piece is converted
//   from a bounded curve ordered along the source's sense.
// - A piece takes the permanence the caller asked for, and nothing else is
//   left behind: failed makers' nodes and converted or copied data are
//   deleted before return.
// - Periodic parameters are brought into the base period by at most 100
//   shifts; a request further away is refused, never cut half-shifted.
#include "kernel/construct/cns.h"

#include "kernel/construct/bcu.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/bcu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_EXTRACT_CURVE_INTERVAL";
constexpr const char* routine = "CNS_extract_curve_interval";

// More shifts than this mean the parameter is not a sensible one.
constexpr int most_period_shifts = 100;

// Bezier conversion work up to this many reals sits on the stack.
constexpr int local_work_reals = 500;

char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset >= 0 ? *(reinterpret_cast<const char*>(curve) + offset) : '+';
}

void report_failure(const char* text)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, text);
}

// Deletes a node a maker made but whose checks failed.
void discard(B_CURVE_s* curve)
{
    if (curve != nullptr) GDS_delete_node(reinterpret_cast<node*>(curve));
}

// The piece of a circle or an ellipse, converted exactly. Its bounded curve
// runs along the source's sense, so the converted piece already runs the
// way the source does.
node* conic_piece(node* curve, double t_low, double t_high, int permanence)
{
    cvec low{}, high{};
    if (QCU_cvec_at_parm(&low, nullptr, 0, t_low, curve) > 2 || QCU_cvec_at_parm(&high, nullptr, 0, t_high, curve) > 2) {
        report_failure("Failed at STD level");
        return nullptr;
    }
    const bool forward = sense_of(curve) != '-';
    const bounded_curve piece = forward ? CNS_bcurve_of_cvecs(&low, &high) : CNS_bcurve_of_cvecs(&high, &low);
    node* result = nullptr;
    if (STD_convert_curve_new(&result, &piece, RES_linear(), false, false, permanence, true) ==
            STD_conversion_failed ||
        result == nullptr) {
        report_failure("Failed at STD level");
        return nullptr;
    }
    return result;
}

// The piece of a B-curve cut at the B-spline level; it keeps the source's
// `self_int` when that is 2.
node* b_curve_piece(B_CURVE_s* curve, double t_low, double t_high, int option, int permanence, bool make_knots)
{
    if (make_knots) {
        BCU_make_knot_at_parm(curve, t_low);
        BCU_make_knot_at_parm(curve, t_high);
    }
    const NURBS_CURVE_s* source = curve->nurbs;
    if (!(t_low <= t_high)) {
        report_failure("Failed at BCU level");
        return nullptr;
    }
    int n_reals = 0;
    int n_knots = 0;
    BCU_extract_size(&n_reals, &n_knots, source, t_low, t_high, option != 0);
    BGE_nurbs_curve_owner data(BGE_create_nurbs_curve(n_reals, n_knots));
    if (BCU_extract_interval(data.get(), source, t_low, t_high, option != 0, nullptr, 0, 0) != 0) {
        report_failure("Failed at BCU level");
        return nullptr;
    }
    B_CURVE_s* piece = nullptr;
    const CNS_b_curve_result_t made = CNS_b_curve_from_nurbs(&piece, data.get(), true, true, false, true, false);
    // A made node owns the data from here on.
    if (piece != nullptr) data.release();
    if (made != CNS_b_curve_made) {
        discard(piece);
        report_failure("Failed to CONstruct a B curve from extracted NURBS");
        return nullptr;
    }
    if (QCU_b_curve_init_data(curve)->self_int == 2) QCU_b_curve_init_data(piece)->self_int = 2;
    if (permanence == DS_permanent) GDS_make_permanent(reinterpret_cast<node*>(piece));
    return reinterpret_cast<node*>(piece);
}

// The piece of an SP-curve: its parameter-space B-curve cut over the same
// interval on the same surface. Pieces across the seam or beyond the
// natural ends are refused silently.
node* sp_curve_piece(SP_CURVE_s* curve, const QCU_p_space_class& space, double t_low, double t_high, int permanence,
                     bool make_knots)
{
    B_CURVE_s* b_curve = curve->b_curve;
    if (b_curve == nullptr || DS_node_type(b_curve) != B_CURVE_nt) {
        report_failure("Failed at BCU level");
        return nullptr;
    }
    if (make_knots) {
        BCU_make_knot_at_parm(b_curve, t_low);
        BCU_make_knot_at_parm(b_curve, t_high);
    }
    if (sp_interval_crosses_seam(t_low, t_high, curve)) return nullptr;
    const double epsilon = RES_angular();
    if (space.range.low != NULL_DOUBLE && t_low < space.range.low - epsilon) return nullptr;
    if (space.range.high != NULL_DOUBLE && t_high > space.range.high + epsilon) return nullptr;
    node* piece = CNS_extract_curve_interval(reinterpret_cast<node*>(b_curve), t_low, t_high, 1, permanence, false);
    if (piece == nullptr) return nullptr;
    return reinterpret_cast<node*>(
        GDS_create_sp_curve(reinterpret_cast<B_CURVE_s*>(piece), curve->surface, permanence));
}

}  // namespace

bool interval_in_zeroth(double* t_low, double* t_high, double a, double b)
{
    const double given = *t_low;
    const double period = b - a;
    int shifts = 0;
    bool sound = std::isfinite(*t_low) && std::isfinite(*t_high) && period > 0;
    while (sound && *t_low >= b) {
        sound = ++shifts <= most_period_shifts;
        *t_low -= period;
        *t_high -= period;
    }
    while (sound && *t_low < a) {
        sound = ++shifts <= most_period_shifts;
        *t_low += period;
        *t_high += period;
    }
    if (!sound)
        ERR_report(module_name, file_label, "interval_in_zeroth", ERR_mild_internal, 0, "Parameter $f invalid, abort",
                   given);
    return sound;
}

bool sp_interval_crosses_seam(double t_low, double t_high, SP_CURVE_s* curve)
{
    if (!QCU_sp_curve_periodic_by_closure(curve)) return false;
    QCU_p_space_class space{};
    space.range = {NULL_DOUBLE, NULL_DOUBLE};
    QCU_classify_p_space(&space, reinterpret_cast<node*>(curve));
    if (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return false;
    // A pair that cannot be brought into the period is no piece of it.
    if (!interval_in_zeroth(&t_low, &t_high, space.range.low, space.range.high)) return true;
    return t_high > space.range.high;
}

node* CNS_extract_curve_interval(node* curve, double t_low, double t_high, int option, int permanence,
                                 bool make_knots)
{
    if (curve == nullptr) {
        report_failure("Failed at BCU level");
        return nullptr;
    }
    QCU_p_space_class space{};
    space.start = space.end = 3;
    space.range = {NULL_DOUBLE, NULL_DOUBLE};
    QCU_classify_p_space(&space, curve);
    if (space.start == 0 && !interval_in_zeroth(&t_low, &t_high, space.range.low, space.range.high)) return nullptr;

    node* piece = nullptr;
    bool flip = false;
    switch (DS_node_type(curve)) {
    case CIRCLE_nt:
    case ELLIPSE_nt: piece = conic_piece(curve, t_low, t_high, permanence); break;
    case B_CURVE_nt:
        piece = b_curve_piece(reinterpret_cast<B_CURVE_s*>(curve), t_low, t_high, option, permanence, make_knots);
        flip = true;
        break;
    case SP_CURVE_nt:
        piece = sp_curve_piece(reinterpret_cast<SP_CURVE_s*>(curve), space, t_low, t_high, permanence, make_knots);
        flip = true;
        break;
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Not yet implemented for this curve type: $=node", static_cast<void*>(curve));
        return nullptr;
    }
    if (piece != nullptr && flip && sense_of(curve) == '-') GDS_flip_sense(piece);
    return piece;
}

void CNS_b_curve_bezier_segments(int* vertex_dim, int* order, int* n_segments, double** buffer, int* buffer_size,
                                 B_CURVE_s* curve)
{
    const NURBS_CURVE_s* data = curve->nurbs;
    const int p = data->degree;
    const int dim = data->vertex_dim;
    const bool reversed = curve->sense == '-';

    BGE_nurbs_curve_owner converted(nullptr);
    const NURBS_CURVE_s* use = data;
    if (QCU_b_curve_classify_knots(curve, false) != BGE_knots_bezier) {
        BGE_nurbs_curve_owner made(BGE_create_nurbs_curve((data->n_knots + 3 * p) * (p + 1) * dim, data->n_knots + 2 * p + 2));
        const int work_reals = (p + 1) * (p + 2) * dim / 2 + 2 * p;
        double local_work[local_work_reals];
        double* work = local_work;
        DS_block_scope work_freed;
        if (work_reals > local_work_reals) {
            work = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * work_reals, 2, nullptr));
            work_freed.reset(work);
        }
        if (BCU_make_bezier_form(&use, made.get(), data, work, work_reals) != 0) use = data;
        if (use == made.get()) converted.reset(made.release());
    }
    node* copy = nullptr;
    if (reversed) {
        if (use == converted.get()) {
            BCU_reverse(converted.get());
        } else {
            // The curve's own data are never reversed in place.
            copy = GDS_plagiarize(reinterpret_cast<node*>(curve), DS_temporary);
            use = reinterpret_cast<B_CURVE_s*>(copy)->nurbs;
            BCU_reverse(reinterpret_cast<B_CURVE_s*>(copy)->nurbs);
        }
    }
    const CNS_temporary_geometry reversed_copy(copy);

    const BGE_mult* m = use->knot_mult->mult;
    const int first = BGE_knot_index_from_start(p + 1, use->n_knots, m);
    const int last = BGE_knot_index_from_end(p + 1, use->n_knots, m);
    *vertex_dim = dim;
    *order = p + 1;
    *n_segments = last > first ? last - first : 0;
    const int segment_reals = (p + 1) * dim;
    const int needed = segment_reals * *n_segments;
    if (*buffer_size == NULL_INT || *buffer_size < needed || *buffer == nullptr) {
        if (*buffer != nullptr) DS_free(*buffer);
        *buffer = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (needed > 0 ? needed : 1), 2,
                                                nullptr));
        *buffer_size = needed;
    }
    const double* vertices = use->bspline_vertices->vertices;
    const int n_reals = use->n_vertices * dim;
    for (int s = 0; s < *n_segments; ++s) {
        const int from = (BGE_mult_sum(m, first + s) - p - 1) * dim;
        for (int k = 0; k < segment_reals; ++k)
            (*buffer)[s * segment_reals + k] = from + k < n_reals ? vertices[from + k] : NULL_DOUBLE;
    }
}
