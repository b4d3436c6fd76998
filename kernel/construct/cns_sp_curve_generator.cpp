// The SP-curve generator's front end and the ways it has besides sampling:
// copying an SP-curve of low degree that already lies on the target
// surface, making SP-curves of a parameter-space B-curve split where it
// crosses a line along which the surface is not smooth, and straight
// pieces between two known parameter points.
//
// Invariants:
// - Every SP-curve made has sense '+' and the caller's node class; it
//   belongs to the result until the caller takes it, and a failed result
//   has had its pieces freed by the front end.
// - The calling thread's `RES_linear` is the session value while an
//   SP-curve is intersected with the surface's parameter lines, and is put
//   back on every way out.
// - The lines an SP-curve is split at are replicated over its parameter
//   box by whole periods at most `CNS_max_line_copies` times each, and the
//   box is always a finite box that holds the curve.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_CURVE_GENERATOR";

// The sentinel is matched with a relative tolerance instead of `==`, so a value that has picked up
// rounding noise still counts as null.
bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

node* as_node(void* p) { return static_cast<node*>(p); }

// The `sense` field lies at a different offset in each node type, so the offset is looked up by
// type. A type without the field gives a negative offset and is taken as '+'.
char sense_of(const node* geometry)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(geometry) + offset);
}

// The parameter interval of the bounded piece, on copies of its cvecs.
interval piece_interval(const cvec* start, const cvec* end)
{
    // QCU_parameterise_b_curve takes its cvecs through non-const pointers; the copies keep the
    // caller's piece as it was.
    cvec s = *start, e = *end;
    return QCU_parameterise_b_curve(&s, &e);
}

// The sizes of work NURBS data large enough for any piece of the curve.
int work_reals(const NURBS_CURVE_s* curve) { return (curve->n_vertices + 2 * curve->degree) * curve->vertex_dim; }
// For a 2-D non-rational cubic with 5 vertices the real count is (5 + 2 * 3) * 2 = 22.
// b_curve_piece passes these same two sizes to BCU_extract_interval, so a work buffer must come
// from extraction_work on the same curve.
int work_knots(const NURBS_CURVE_s* curve) { return curve->n_knots + 2; }

// One buffer serves all the pieces cut from a curve: the split loops make it once before the first
// piece and hand it to each extraction in turn.
NURBS_CURVE_s* extraction_work(const NURBS_CURVE_s* curve)
{
    return BGE_create_nurbs_curve(work_reals(curve), work_knots(curve));
}

// Tells a piece that could not be cut out from one that was cut out but not accepted as a B-curve.
// Callers write an error report for `maker_failed` and treat `extraction_failed` as a plain
// failure without one.
enum class extraction { made, extraction_failed, maker_failed };

// The B-curve of the piece of `curve` over [t_low, t_high], optionally
// reversed, in `permanence`: null with the reason when it cannot be made.
B_CURVE_s* b_curve_piece(extraction* outcome, const NURBS_CURVE_s* curve, NURBS_CURVE_s* work, double t_low,
                         double t_high, bool reverse, int permanence)
{
    *outcome = extraction::extraction_failed;
    // Written as a negated `<` so that an empty interval, a reversed one and one with a NaN end
    // all stop here, with the outcome still `extraction_failed`.
    if (!(t_low < t_high)) return nullptr;
    int n_reals = 0, n_knots = 0;
    BCU_extract_size(&n_reals, &n_knots, curve, t_low, t_high, true);
    // The owner frees the NURBS data on the early return below. Once a B-curve node may hold the
    // data, the owner has to let go of it first.
    BGE_nurbs_curve_owner piece(BGE_create_nurbs_curve(n_reals, n_knots));
    if (BCU_extract_interval(piece.get(), curve, t_low, t_high, true, work, work_reals(curve), work_knots(curve)) !=
        0)
        return nullptr;
    // Reversal is done on the bare NURBS data, before a node exists, so no change to a node has to
    // be logged.
    if (reverse) BCU_reverse(piece.get());
    B_CURVE_s* b_curve = nullptr;
    if (CNS_b_curve_from_nurbs(&b_curve, piece.get(), true, true, false, true, false) != CNS_b_curve_made) {
        *outcome = extraction::maker_failed;
        // The maker can fail and still hand back a node that holds the NURBS data. Releasing
        // before the delete leaves the node as the one holder, so the data is not freed twice.
        if (b_curve != nullptr) {
            piece.release();
            GDS_delete_node(as_node(b_curve));
        }
        return nullptr;
    }
    piece.release();
    // The maker is given no permanence, so a node that came out less than permanent is raised here
    // when the caller asked for a permanent one.
    if (permanence == DS_permanent && DS_node_permanence(b_curve) != DS_permanent) GDS_make_permanent(as_node(b_curve));
    *outcome = extraction::made;
    return b_curve;
}

// The first (last) vertex of a 2-D B-curve as (u, v), weights divided out,
// a missing coordinate 0.
CNS_uv end_vertex(const NURBS_CURVE_s* nurbs, bool last)
{
    const int dim = nurbs->vertex_dim;
    const int coords = nurbs->rational ? dim - 1 : dim;
    // Vertices are stored one after another, `dim` reals each, with the weight last when rational.
    // With 3 rational vertices of dimension 3 the last one starts at real 6; the values 2, 4, 2
    // there give (1, 2).
    const double* x = nurbs->bspline_vertices->vertices + (last ? (nurbs->n_vertices - 1) * dim : 0);
    const double w = nurbs->rational ? x[dim - 1] : 1.0;
    return {coords > 0 ? x[0] / w : 0.0, coords > 1 ? x[1] / w : 0.0};
}

// The box of the control points (weights divided out, null coordinates
// skipped): it holds the curve. False when no vertex has both values.
bool control_point_box(interval* u, interval* v, const NURBS_CURVE_s* nurbs)
{
    const int dim = nurbs->vertex_dim;
    const int coords = nurbs->rational ? dim - 1 : dim;
    // The vertex count is limited to what the stored array can hold, so a node whose count exceeds
    // its data is not read past the end. The max keeps a dimension of 0 from dividing by zero.
    const int available = DS_variable_length(nurbs->bspline_vertices) / std::max(dim, 1);
    const int n = std::min<int>(nurbs->n_vertices, available);
    *u = null_interval;
    *v = null_interval;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const double* x = nurbs->bspline_vertices->vertices + i * dim;
        const double w = nurbs->rational ? x[dim - 1] : 1.0;
        const double pu = coords > 0 ? x[0] : 0.0, pv = coords > 1 ? x[1] : 0.0;
        // The null tests come before the division, because a null value divided by a weight would
        // no longer be recognised as null.
        if (is_null(pu) || is_null(pv) || is_null(w) || w == 0.0) continue;
        const double a = pu / w, b = pv / w;
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        // The first usable vertex seeds both intervals. They start as null intervals, whose
        // sentinel ends must not enter the min and max below. When no vertex is usable they are
        // still null on return.
        if (!any) {
            *u = {a, a};
            *v = {b, b};
            any = true;
            continue;
        }
        u->low = std::min(u->low, a);
        u->high = std::max(u->high, a);
        v->low = std::min(v->low, b);
        v->high = std::max(v->high, b);
    }
    return any;
}

bool surface_point(vector* out, double u, double v, node* surface)
{
    // Status 1 is the one answer treated as failure here, and `out` is then left untouched. Other
    // statuses are accepted, and no derivatives are asked for.
    svec s{};
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false) == 1) return false;
    *out = s.pvec;
    return true;
}

bool points_coincide(vector p, vector q)
{
    // Differences below RES_small are set to 0 before squaring. The comparison is then between
    // squared distances, which saves a square root, and a gap of exactly the linear tolerance
    // still counts as coincident.
    const auto snap = [](double d) { return std::fabs(d) < RES_small ? 0.0 : d; };
    const double dx = snap(p.x - q.x), dy = snap(p.y - q.y), dz = snap(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

// The SP-curve of the B-curve on the surface with its split parameters;
// the list is initialised here and is the caller's to free.
SP_CURVE_s* whole_with_split_parms(CNS_sp_parm_list* list, B_CURVE_s* b_curve, const CNS_sp_surface_info* info,
                                   int permanence)
{
    SP_CURVE_s* whole = GDS_create_sp_curve(b_curve, info->surface, permanence);
    // The list has to be initialised before the next call, which begins by freeing whatever the
    // list holds.
    CNS_parm_list_init(list);
    CNS__sp_curve_non_G1_parms(list, whole, info);
    return whole;
}

// Deletes the SP-curve node made for the split but leaves its B-curve.
void free_sp_node_only(SP_CURVE_s* whole)
{
    // With the pointer cleared, deleting the SP-curve cannot reach the B-curve, which the caller
    // still uses or has to dispose of itself.
    whole->b_curve = nullptr;
    GDS_delete_node(as_node(whole));
}

// Deletes a B-curve made for a whole piece when no piece of the result
// holds it: a split into G1 pieces extracts new B-curves and leaves the
// whole one to its maker.
void delete_unless_held(const CNS_sp_result* result, B_CURVE_s* b_curve)
{
    // The comparison is by address. An unsplit curve is pushed with this very B-curve, so it is
    // found here and kept; after a split or a failure no piece matches and it is deleted.
    for (int i = 0; i < result->count; ++i)
        if (result->pieces != nullptr && result->pieces[i] != nullptr && result->pieces[i]->b_curve == b_curve) return;
    GDS_delete_node(as_node(b_curve));
}

// Walks the consecutive entries of the list, calling make(i) for each pair
// whose surface points are apart; an entry pair that is not apart copies
// entry i over entry i + 1 so that the next piece starts where this one
// would have. Stops when make answers false.
template <class Make>
void for_each_split_piece(CNS_sp_parm_list* list, node* surface, Make&& make)
{
    // A list with no entry or one entry gives no pair, so `make` is not called at all.
    const int last = CNS_parm_list_last(list);
    for (int i = 0; i < last; ++i) {
        const CNS_sp_parm a = list->entries[i], b = list->entries[i + 1];
        vector pa{}, pb{};
        if (!surface_point(&pa, a.u, a.v, surface) || !surface_point(&pb, b.u, b.v, surface) ||
            points_coincide(pa, pb)) {
            // With entries at t = 0, 0.4 and 1 and the first two at the same surface point, entry
            // 1 becomes t = 0 and the next piece runs from 0 to 1. A point that cannot be
            // evaluated is handled the same way. The list is changed by the walk, so values needed
            // afterwards must be read before it.
            list->entries[i + 1] = a;
            continue;
        }
        // `make` gets an index and reads the entries itself, so it sees a start that an earlier
        // merge has moved.
        if (!make(i)) return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Front end and duplication
// ---------------------------------------------------------------------------

CNS_sp_result* CNS_generate_sp_curve(CNS_sp_result* out, const CNS_sp_curve_data* data,
                                     const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence)
{
    *out = {};
    out->period_shift = {0.0, 0.0};
    // The straight route needs all four parameter values. If one of them is null, control goes to
    // duplication and then sampling.
    const bool ends_given = !is_null(data->start_uv.u) && !is_null(data->start_uv.v) && !is_null(data->end_uv.u) &&
                            !is_null(data->end_uv.v);
    if (data->on_surface && ends_given) {
        const interval t = piece_interval(data->start, data->end);
        const bool plus = sense_of(data->start->curve) == '+';
        // The given points are swapped when the curve's own sense and the piece's sense disagree.
        // A '-' curve used with sense 1 gives first = end_uv and second = start_uv, while t0 and
        // t1 depend on the piece's sense alone and stay low to high.
        const bool in_order = (plus && data->sense == 1) || (!plus && data->sense == -1);
        const CNS_uv first = in_order ? data->start_uv : data->end_uv;
        const CNS_uv second = in_order ? data->end_uv : data->start_uv;
        const double t0 = data->sense == 1 ? t.low : t.high;
        const double t1 = data->sense == 1 ? t.high : t.low;
        CNS_uv shift{};
        CNS_uv_into_period(&shift, options, first.u, first.v, info);
        // Both shifts null means the first point could not be brought into the surface's period,
        // so the call fails before any geometry is made.
        if (is_null(shift.u) && is_null(shift.v))
            out->status = CNS_sp_failed;
        else
            CNS__sp_between_parm_points(out, first, second, t0, t1, info, options, permanence);
    }
    else {
        CNS__duplicate_sp_approx(out, data, info, options, permanence);
        // An empty result with status made is how the duplication says that it does not apply.
        // That and an outright failure both lead to sampling, after the result is emptied so that
        // nothing from the attempt is left in it.
        if (out->status != CNS_sp_made || out->count == 0) {
            CNS_free_sp_result(out);
            CNS__generate_sp_approx(out, data, info, options, permanence);
        }
    }
    // A result that holds no piece keeps status made: a straight piece
    // along a degeneracy that maps to one point makes none, and the callers
    // test the count (the edge-tolerance heal answers "every piece was short"
    // from it).
    if (CNS_sp_result_failed(out)) CNS_free_sp_result(out);
    return out;
}

// Tries to reuse the given curve as the answer. Each test that rules the curve out returns an
// empty result without a failure status, which sends the front end on to sampling. Failed is set
// when the curve does qualify but its piece cannot be extracted.
CNS_sp_result* CNS__duplicate_sp_approx(CNS_sp_result* out, const CNS_sp_curve_data* data,
                                        const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence)
{
    *out = {};
    out->period_shift = {0.0, 0.0};
    node* curve = data->start->curve;
    const interval t = piece_interval(data->start, data->end);
    const double ta = t.low, tb = t.high;
    const char curve_sense = sense_of(curve);
    const bool forward = data->sense == 1;
    // t0 is the curve parameter at which the result starts, so a backward piece over [2, 5] has t0
    // = 5 and t1 = 2.
    const double t0 = forward ? ta : tb, t1 = forward ? tb : ta;
    const char sense = forward ? curve_sense : (curve_sense == '+' ? '-' : '+');

    if (curve == nullptr || DS_node_type(curve) != SP_CURVE_nt) return out;
    auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
    if (sp->b_curve == nullptr || sp->b_curve->nurbs == nullptr) return out;
    const int degree = sp->b_curve->nurbs->degree;
    if (degree != 1 && degree != 2) return out;
    if (!CNS__duplicate_surfaces(sp->surface, info->surface)) return out;

    // Finds where sampling would have started, to check that the curve lies in the period the
    // caller expects. A negative answer from the sampler means there is no start to compare with,
    // and the check is skipped.
    CNS_sp_first_end first{};
    const double target = forward ? options->sample_interval.low : options->sample_interval.high;
    if (CNS__sample_first_end(&first, data->start, data->end, data->parameterise_on_surface, sense, info,
                              options->tolerance, options->sampler_flag, target) >= 0) {
        CNS_uv old{};
        CNS_sp_uv_at_parm(&old, sp, t0);
        if (!CNS_duplicate_start_agrees(old, {first.u, first.v}, options, info)) return out;
    }

    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, curve);
    const double low = space.range.low, high = space.range.high, eps = RES_angular();
    // The comparisons below would mean nothing on null ends, so an unbounded or unclassified range
    // gives up on duplication.
    if (is_null(low) || is_null(high) || is_null(ta) || is_null(tb)) return out;

    // Both ends must match the curve's full range within the angular tolerance. The node is then
    // copied whole, which avoids cutting the NURBS data.
    if (std::fabs(high - tb) <= eps && std::fabs(low - ta) <= eps) {
        auto* copy = reinterpret_cast<SP_CURVE_s*>(GDS_plagiarize(curve, permanence));
        DS_log_if_old(as_node(copy));
        // The copy still points at the original surface, which may be a different node from the
        // target although it is geometrically the same. The old state is logged before this write
        // and the change is announced after it; the same order is kept around the sense below.
        copy->surface = info->surface;
        GDS_change(as_node(copy), 0);
        // A backward piece has its NURBS data reversed and its sense set to '+'. A forward piece
        // keeps its data, and a '-' sense is flipped. Either way the result carries '+' as the
        // file requires.
        if (!forward) {
            BCU_reverse(copy->b_curve->nurbs);
            DS_log_if_old(as_node(copy));
            copy->sense = '+';
            GDS_change(as_node(copy), GDS_change_shape);
        }
        else if (curve_sense != '+')
            GDS_flip_sense(as_node(copy));
        CNS_sp_result_push(out, copy, t0, t1);
        return out;
    }

    // There is no tolerance here: on a curve over [0, 1] a piece over [0.2, 0.7] is extracted,
    // while one over [-0.1, 0.5] falls through to the empty result and is sampled.
    if (ta >= low && tb <= high) {
        BGE_nurbs_curve_owner work(extraction_work(sp->b_curve->nurbs));
        extraction outcome{};
        // The extraction wants a rising interval whatever the direction, so the direction is
        // passed separately as the reverse flag.
        B_CURVE_s* piece = b_curve_piece(&outcome, sp->b_curve->nurbs, work.get(), std::min(ta, tb),
                                         std::max(ta, tb), !forward, permanence);
        if (outcome == extraction::maker_failed)
            ERR_report(module_name, file_label, "CNS__duplicate_sp_approx", ERR_severe, 0,
                       "CNS_b_curve_from_nurbs failed");
        if (piece == nullptr) {
            CNS_free_sp_result(out);
            out->status = CNS_sp_failed;
            return out;
        }
        CNS_sp_result_push(out, GDS_create_sp_curve(piece, info->surface, permanence), t0, t1);
    }
    return out;
}

bool CNS__duplicate_surfaces(node* surface1, node* surface2)
{
    if (surface1 == nullptr || surface2 == nullptr) {
        ERR_report(module_name, file_label, "CNS__duplicate_surfaces", ERR_warning, 0, "one of the surfaces is null");
        return false;
    }
    // A surface is its own duplicate whatever the comparison would cost.
    if (surface1 == surface2) return true;
    // The comparison is made on surfaces of equal sense. When the senses differ, the second
    // surface is flipped in place below for the length of the comparison.
    if (sense_of(surface1) == sense_of(surface2)) return COI_duplicate_surface(surface1, surface2, NULL_DOUBLE);
    struct flipped_back {
        node* surface;
        ~flipped_back() { CNS_flip_surface_sense(surface); }
    };
    CNS_flip_surface_sense(surface2);
    // The destructor flips `surface2` back after the return value has been worked out, and also if
    // the comparison throws. Flipping twice restores an offset surface exactly, since negating the
    // distance twice gives the same number.
    const flipped_back restore{surface2};
    return COI_duplicate_surface(surface1, surface2, NULL_DOUBLE);
}

void CNS_flip_surface_sense(node* surface)
{
    GTR_flip_sense(surface);
    if (DS_node_type(surface) != OFFSET_SURF_nt) return;
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    // An offset surface needs three changes made together: its own sense, the sense of the surface
    // it is offset from, and the sign of the distance. Leaving one out would describe a different
    // surface. The node is logged before its distance is written.
    if (offset->surface != nullptr) GTR_flip_sense(offset->surface);
    DS_log_if_old(surface);
    offset->offset = -offset->offset;
}

CNS_uv* CNS_sp_uv_at_parm(CNS_uv* out, SP_CURVE_s* sp_curve, double t)
{
    *out = {NULL_DOUBLE, NULL_DOUBLE};
    if (sp_curve == nullptr || sp_curve->b_curve == nullptr) return out;
    cvec at{};
    // The B-curve is evaluated, not the SP-curve, so the point found is in parameter space and its
    // x and y are u and v. Statuses 0, 1 and 3 are accepted; any other leaves the null pair set
    // above.
    const int status = QCU_cvec_at_parm(&at, nullptr, 0, t, as_node(sp_curve->b_curve));
    if (status == 0 || status == 1 || status == 3) *out = {at.pvec.x, at.pvec.y};
    return out;
}

// Decides whether an existing curve lies in the wanted period. A reference point takes precedence
// over a period shift, and with neither given any non-null start agrees. Non-periodic directions
// are not compared.
bool CNS_duplicate_start_agrees(CNS_uv old_uv, CNS_uv sample_uv, const CNS_sp_options* options,
                                const CNS_sp_surface_info* info)
{
    if (is_null(old_uv.u) || is_null(old_uv.v)) return false;
    // Less than half a period apart means the same copy of the surface. With period 6.28, 0.1 and
    // 6.2 differ by 6.1, more than 3.14, so the curve would sit one period off and is refused.
    const auto near = [](double a, double b, double period) { return std::fabs(a - b) < 0.5 * period; };
    if (!is_null(options->reference_uv.u)) {
        if (info->u_periodic && !near(old_uv.u, options->reference_uv.u, info->u_period)) return false;
        if (info->v_periodic && !near(old_uv.v, options->reference_uv.v, info->v_period)) return false;
        return true;
    }
    if (!is_null(options->period_shift.u)) {
        if (info->u_periodic && !near(old_uv.u, sample_uv.u + options->period_shift.u, info->u_period)) return false;
        if (info->v_periodic && !near(old_uv.v, sample_uv.v + options->period_shift.v, info->v_period)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Split parameters
// ---------------------------------------------------------------------------

bool CNS_discontinuity_applies(const QSU_discontinuity_t* entry, bool straight_iso)
{
    // Kinds 0 and 2 split any curve. Kind 1 splits a curve unless it is a straight isoparametric
    // line, and an unknown kind is ignored.
    switch (entry->kind) {
    case 0:
    case 2: return true;
    case 1: return !straight_iso;
    default: return false;
    }
}

bool CNS_sp_is_straight_iso(SP_CURVE_s* sp_curve)
{
    if (sp_curve->b_curve == nullptr || sp_curve->b_curve->nurbs == nullptr) return false;
    const NURBS_CURVE_s* nurbs = sp_curve->b_curve->nurbs;
    // Anything but a single straight segment is turned away before the costlier enquiry below.
    if (nurbs->degree != 1 || nurbs->n_vertices != 2) return false;
    const CNS_uv a = end_vertex(nurbs, false), b = end_vertex(nurbs, true);
    const double eps = RES_angular();
    // Equal u or equal v at the two ends settles it from the vertices alone. Otherwise the surface
    // enquiry decides, provided the curve could be bounded.
    if (std::fabs(a.u - b.u) <= eps || std::fabs(a.v - b.v) <= eps) return true;
    cvec s{}, e{};
    CNS_bound_whole_curve(&s, &e, as_node(sp_curve));
    QCU_sp_iso_info iso{};
    return s.curve != nullptr && QCU_sp_curve_isoparameter(&iso, sp_curve->surface, &s, &e);
}

// A shell sort in place. Values that are relatively equal count as already in order, so they are
// not swapped back and forth over rounding noise. With n of 0 or 1 the first gap is 0 and nothing
// is done.
void CNS_sort_parms(double* values, int n)
{
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && values[j] > values[j + gap] && !RES_equal_relative(values[j], values[j + gap]);
                 j -= gap)
                std::swap(values[j], values[j + gap]);
}

void pull_parm_lines_into_uv_box(double* lines, int count, interval box, double period, int)
{
    for (int i = 0; i < count; ++i) {
        double t = lines[i];
        // The pull works on a local copy, so a line that cannot be brought into the box keeps its
        // given value and is reported, and the remaining lines are still handled.
        if (RES_pull_parm_into_interval(t, box.low, box.high, period)) {
            lines[i] = t;
            continue;
        }
        ERR_report(module_name, file_label, "pull_parm_lines_into_uv_box", ERR_warning, 0,
                   "Parameter $f invalid, should abort", lines[i]);
    }
}

namespace {

// The copies of one line value by whole periods inside [low, high], worked
// out by floor arithmetic: the range of shifts k (0 excluded) and whether
// there are too many to make.
struct line_copies {
    double k_low;
    double k_high;
    bool too_many;
    // Shift 0 is the line itself and is not counted. Shifts -1 to 2 give 2 - (-1) + 0 = 3 copies;
    // shifts 1 to 2 give 2 - 1 + 1 = 2. Doubles are used so that a huge range can be detected
    // before it is turned into an int.
    double count() const { return k_high < k_low ? 0.0 : k_high - k_low + (k_low <= 0.0 && k_high >= 0.0 ? 0.0 : 1.0); }
};

line_copies copies_of(double value, double low, double high, double period)
{
    const double eps = RES_angular();
    // Value 0.5 with period 1 over [0, 2.2] gives shifts 0 to 1, so one copy, at 1.5. The box is
    // widened by the angular tolerance at each end so that a copy lying on its edge is not lost to
    // rounding.
    line_copies c{std::ceil((low - eps - value) / period), std::floor((high + eps - value) / period), false};
    if (!std::isfinite(c.k_low) || !std::isfinite(c.k_high) || c.k_high - c.k_low > CNS_max_line_copies)
        c.too_many = true;
    return c;
}

// The period of the direction, or 0 when it is not periodic or the box
// cannot be replicated over.
double replication_period(double box_low, double box_high, const CNS_sp_surface_info* info, int direction)
{
    const bool periodic = direction == 0 ? info->u_periodic : info->v_periodic;
    const double period = direction == 0 ? info->u_period : info->v_period;
    // Zero serves as the answer "do not replicate", so it can't be confused with a usable period.
    // The negated test also turns away a NaN period.
    if (!periodic || is_null(period) || !(period > 0.0)) return 0.0;
    if (is_null(box_low) || is_null(box_high) || !std::isfinite(box_low) || !std::isfinite(box_high) ||
        box_high < box_low)
        return 0.0;
    return period;
}

}  // namespace

// Gives the room CNS_replicate_parm_lines needs, originals included. Both take their shifts from
// copies_of and skip the same lines, so they must be called with the same values, box and
// direction.
int CNS_replicated_parm_count(const double* values, int count, double box_low, double box_high,
                              const CNS_sp_surface_info* info, int direction)
{
    const double period = replication_period(box_low, box_high, info, direction);
    if (period == 0.0) return count;
    int total = count;
    for (int i = 0; i < count; ++i) {
        const line_copies c = copies_of(values[i], box_low, box_high, period);
        if (!c.too_many) total += static_cast<int>(c.count());
    }
    return total;
}

void CNS_replicate_parm_lines(double* values, int* count, int room, double box_low, double box_high,
                              const CNS_sp_surface_info* info, int direction)
{
    const double period = replication_period(box_low, box_high, info, direction);
    const int original = *count;
    int n = original;
    if (period != 0.0) {
        for (int i = 0; i < original; ++i) {
            const line_copies c = copies_of(values[i], box_low, box_high, period);
            // A line with too many copies keeps its original value in the list and just loses the
            // copies; the other lines are not affected.
            if (c.too_many) {
                ERR_report(module_name, file_label, "CNS_replicate_parm_lines", ERR_warning, 0,
                           "Too many copies of parameter line $f", values[i]);
                continue;
            }
            // Copies are appended after the originals, and the outer loop stops at the original
            // count, so copies are not replicated again. The room test keeps the writes inside the
            // caller's array.
            for (double k = c.k_low; k <= c.k_high && n < room; k += 1.0)
                if (k != 0.0) values[n++] = values[i] + k * period;
        }
    }
    CNS_sort_parms(values, n);
    *count = n;
}

// Fills the list with the curve's two ends and, between them, the points where it crosses the
// surface's discontinuity lines. An empty list tells callers that the curve could not be handled;
// exactly two entries mean that no split is needed.
void CNS__sp_curve_non_G1_parms(CNS_sp_parm_list* list, SP_CURVE_s* sp_curve, const CNS_sp_surface_info* info)
{
    constexpr const char* routine = "CNS__sp_curve_non_G1_parms";
    CNS_parm_list_free(list);
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, as_node(sp_curve));
    if (start.curve == nullptr || sp_curve->b_curve == nullptr || sp_curve->b_curve->nurbs == nullptr) return;
    const NURBS_CURVE_s* nurbs = sp_curve->b_curve->nurbs;
    const CNS_uv first = end_vertex(nurbs, false), last = end_vertex(nurbs, true);
    const interval t = QCU_parameterise_b_curve(&start, &end);
    // The ends go in first, so the early returns that follow still leave a usable list describing
    // the whole curve.
    CNS_parm_list_set(list, 0, {t.low, first.u, first.v});
    CNS_parm_list_set(list, 1, {t.high, last.u, last.v});
    if (info->n_discontinuities <= 0 || info->discontinuities == nullptr) return;

    const bool straight_iso = CNS_sp_is_straight_iso(sp_curve);
    // This count sizes the scratch arrays that the second walk fills, so the two walks must apply
    // the same tests. `walked` stops them at the stated number even if the chain goes on.
    int n_u = 0, n_v = 0, walked = 0;
    for (const QSU_discontinuity_t* e = info->discontinuities; e != nullptr && walked < info->n_discontinuities;
         e = e->next, ++walked) {
        if (!CNS_discontinuity_applies(e, straight_iso)) continue;
        if (e->direction == 1) ++n_u;
        if (e->direction == 2) ++n_v;
    }

    // The box the lines are pulled into and replicated over. When the
    // enquiry fails its answer is not a box, so the control points' box,
    // which holds the curve, takes its place.
    interval u_box = null_interval, v_box = null_interval;
    if (!QCU_sp_curve_uv_box(&u_box, &v_box, &start, &end, false)) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to uv box sp-curve");
        control_point_box(&u_box, &v_box, nurbs);
    }

    DS_scratch_array<double, 20> u_given(n_u), v_given(n_v);
    walked = 0;
    for (const QSU_discontinuity_t* e = info->discontinuities; e != nullptr && walked < info->n_discontinuities;
         e = e->next, ++walked) {
        if (!CNS_discontinuity_applies(e, straight_iso)) continue;
        if (e->direction == 1) u_given.add(e->start_u);
        if (e->direction == 2) v_given.add(e->start_v);
    }
    // In a periodic direction each line is first moved to a copy within the box, and replication
    // then adds its neighbours. Lines in a non-periodic direction are used as given.
    if (n_u > 0 && info->u_periodic) pull_parm_lines_into_uv_box(u_given.data(), n_u, u_box, info->u_period, 0);
    if (n_v > 0 && info->v_periodic) pull_parm_lines_into_uv_box(v_given.data(), n_v, v_box, info->v_period, 1);

    const int u_room = CNS_replicated_parm_count(u_given.data(), n_u, u_box.low, u_box.high, info, 0);
    const int v_room = CNS_replicated_parm_count(v_given.data(), n_v, v_box.low, v_box.high, info, 1);
    // Replication writes in place and needs its full room beforehand, hence the count first and
    // then a second pair of arrays that the given lines are copied into.
    DS_scratch_array<double, 20> u_lines(u_room), v_lines(v_room);
    for (int i = 0; i < n_u; ++i) u_lines.data()[i] = u_given.data()[i];
    for (int i = 0; i < n_v; ++i) v_lines.data()[i] = v_given.data()[i];
    int u_count = n_u, v_count = n_v;
    CNS_replicate_parm_lines(u_lines.data(), &u_count, u_room, u_box.low, u_box.high, info, 0);
    CNS_replicate_parm_lines(v_lines.data(), &v_count, v_room, v_box.low, v_box.high, info, 1);
    if (u_count == 0 && v_count == 0) return;

    ICC_parm_line_result crossings{};
    bool found = false;
    {
        const RES_linear_scope session(RES_session_linear());
        unsigned char isoparameter = 0;
        found = ICC_sp_curve_parm_lines(&crossings, &isoparameter, straight_iso ? 0 : 1, &start, &end, u_count,
                                        v_count, u_lines.data(), v_lines.data());
    }
    if (found) {
        for (const ICC_parm_line_result* c = &crossings; c != nullptr; c = c->next) {
            const int b = c->behaviour;
            // Crossings at an end are left out because the ends are already entries, and a second
            // one would ask for a piece of no length. A curve running along a line has no single
            // point to split at, and a null parameter cannot be placed in the list.
            if (c->runs_along || c->at_end != 0 || b == 2 || b == 3 || b == 6 || b == 7 || is_null(c->t)) continue;
            CNS_parm_list_insert(list, {c->t, c->u, c->v}, CNS_parms_equal);
        }
    }
    // The first result is a local variable, so freeing starts at the one after it. The link is
    // read before its owner is freed, and this runs whether or not the intersection succeeded.
    for (ICC_parm_line_result* c = crossings.next; c != nullptr;) {
        ICC_parm_line_result* next = c->next;
        DS_free(c);
        c = next;
    }
}

// ---------------------------------------------------------------------------
// SP-curves of parameter-space B-curves, split where the surface is not G1
// ---------------------------------------------------------------------------

int CNS_sp_from_b_curve(SP_CURVE_s*** out_pieces, B_CURVE_s* b_curve, const CNS_sp_surface_info* info,
                        int permanence)
{
    *out_pieces = nullptr;
    CNS_sp_parm_list list;
    SP_CURVE_s* whole = whole_with_split_parms(&list, b_curve, info, permanence);
    const int entries = CNS_parm_list_last(&list) + 1;
    if (entries < 2) {
        CNS_parm_list_free(&list);
        free_sp_node_only(whole);
        return -1;
    }
    // A list of n entries yields at most n - 1 pieces, fewer when coincident points are merged, so
    // the array cannot overflow.
    auto* pieces =
        static_cast<SP_CURVE_s**>(DS_alloc(static_cast<int>(sizeof(SP_CURVE_s*)) * (entries - 1), 2, nullptr));
    if (entries == 2) {
        CNS_parm_list_free(&list);
        pieces[0] = whole;
        *out_pieces = pieces;
        return 1;
    }
    int made = 0;
    bool failed = false;
    {
        BGE_nurbs_curve_owner work(extraction_work(b_curve->nurbs));
        for_each_split_piece(&list, info->surface, [&](int i) {
            extraction outcome{};
            B_CURVE_s* piece = b_curve_piece(&outcome, b_curve->nurbs, work.get(), list.entries[i].t,
                                             list.entries[i + 1].t, false, permanence);
            if (piece == nullptr) {
                if (outcome == extraction::maker_failed)
                    ERR_report(module_name, file_label, "CNS_sp_from_b_curve", ERR_mild_internal, 0,
                               "CNS_b_curve_from_nurbs failed");
                failed = true;
                return false;
            }
            pieces[made++] = GDS_create_sp_curve(piece, info->surface, permanence);
            return true;
        });
    }
    CNS_parm_list_free(&list);
    free_sp_node_only(whole);
    if (failed) {
        // Pieces made before the failure are deleted, so the caller gets either the full set or
        // nothing.
        for (int i = 0; i < made; ++i) GDS_delete_node(as_node(pieces[i]));
        DS_free(pieces);
        return -1;
    }
    *out_pieces = pieces;
    return made;
}

// Does the same split as CNS_sp_from_b_curve but pushes the pieces onto a result, each with its
// share of t0 to t1. A failure empties the whole result, including pieces it held before this
// call. The caller must dispose of `b_curve` if no piece holds it.
CNS_sp_result* CNS__elevate_in_G1_pieces(CNS_sp_result* result, B_CURVE_s* b_curve, double t0, double t1,
                                         const CNS_sp_surface_info* info, int permanence)
{
    CNS_sp_parm_list list;
    SP_CURVE_s* whole = whole_with_split_parms(&list, b_curve, info, permanence);
    const int entries = CNS_parm_list_last(&list) + 1;
    if (entries < 2) {
        CNS_parm_list_free(&list);
        free_sp_node_only(whole);
        CNS_free_sp_result(result);
        result->status = CNS_sp_failed;
        return result;
    }
    if (entries == 2) {
        CNS_parm_list_free(&list);
        return CNS_sp_result_push(result, whole, t0, t1);
    }
    // Read before the walk, because merging coincident points can overwrite the last entry and
    // would then change the range that the piece parameters are interpolated over.
    const double first = list.entries[0].t, last = list.entries[entries - 1].t;
    bool failed = false;
    {
        BGE_nurbs_curve_owner work(extraction_work(b_curve->nurbs));
        for_each_split_piece(&list, info->surface, [&](int i) {
            extraction outcome{};
            const double ta = list.entries[i].t, tb = list.entries[i + 1].t;
            B_CURVE_s* piece = b_curve_piece(&outcome, b_curve->nurbs, work.get(), ta, tb, false, permanence);
            if (outcome == extraction::maker_failed)
                ERR_report(module_name, file_label, "CNS__elevate_in_G1_pieces", ERR_severe, 0,
                           "CNS_b_curve_from_nurbs failed");
            if (piece == nullptr) {
                failed = true;
                return false;
            }
            CNS_sp_result_push(result, GDS_create_sp_curve(piece, info->surface, permanence),
                               CNS__interpolate_value(t0, t1, ta, first, last),
                               CNS__interpolate_value(t0, t1, tb, first, last));
            return true;
        });
    }
    CNS_parm_list_free(&list);
    free_sp_node_only(whole);
    if (failed) {
        // The status is set after the free so that emptying the result cannot wipe out the
        // failure.
        CNS_free_sp_result(result);
        result->status = CNS_sp_failed;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Straight pieces and generation between parameter points
// ---------------------------------------------------------------------------

bool CNS_surface_is_spline_based(node* surface)
{
    const auto is_b_curve = [](const node* curve) { return curve != nullptr && DS_node_type(curve) == B_CURVE_nt; };
    // An offset surface is judged by the surface it is offset from, going down through nested
    // offsets up to the limit. A null base or a deeper nest answers false.
    for (int depth = 0; surface != nullptr && depth <= CNS_offset_nesting_limit; ++depth) {
        switch (DS_node_type(surface)) {
        case B_SURFACE_nt: return true;
        case SWEPT_SURF_nt: return is_b_curve(reinterpret_cast<SWEPT_SURF_s*>(surface)->section);
        case SPUN_SURF_nt: return is_b_curve(reinterpret_cast<SPUN_SURF_s*>(surface)->profile);
        case OFFSET_SURF_nt: surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface; break;
        default: return false;
        }
    }
    return false;
}

bool CNS_parm_inside_range(double x, const CNS_sp_surface_info* info, int direction)
{
    // A periodic direction has no outside, since a value there can be shifted by whole periods.
    if (direction == 0 ? info->u_periodic : info->v_periodic) return true;
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, info->surface);
    const double scale = direction == 0 ? u_scale : v_scale;
    // The margin is the linear tolerance turned into parameter units. With tolerance 1e-5 and
    // scale 2 it is 5e-6, or 5e-4 on a B-surface. It is capped at 0.1, which is also used when the
    // scale is null or not positive.
    double d = 0.1;
    if (!is_null(scale) && scale > 0.0) {
        d = RES_linear() / scale;
        if (DS_node_type(info->surface) == B_SURFACE_nt) d *= 100.0;
        d = std::min(d, 0.1);
    }
    const interval range = direction == 0 ? info->uv_box.u : info->uv_box.v;
    // A value exactly one margin beyond the end already counts as outside. A null end leaves that
    // side unbounded.
    if (!is_null(range.low) && x <= range.low - d) return false;
    if (!is_null(range.high) && x >= range.high + d) return false;
    return true;
}

bool CNS_uv_inside_surface(double u, double v, const CNS_sp_surface_info* info)
{
    return CNS_parm_inside_range(u, info, 0) && CNS_parm_inside_range(v, info, 1);
}

CNS_sp_result* CNS__sp_uv_segment(CNS_sp_result* result, double ua, double va, double ub, double vb, double t0,
                                  double t1, const CNS_sp_surface_info* info, bool extend, bool split_g1,
                                  int permanence)
{
    const double vertices[] = {ua, va, ub, vb};
    // Two end knots of multiplicity 2 make a degree 1 curve that starts at (ua, va) at parameter 0
    // and ends at (ub, vb) at 1. t0 and t1 are not used for the line's own parameters; they go
    // into the result beside it.
    const double knots[] = {0.0, 1.0};
    const int mults[] = {2, 2};
    B_CURVE_s* line = nullptr;
    if (CNS_b_curve(&line, 1, 2, vertices, 2, knots, mults, true, 1, true, false, false, true, false, false, 2, false,
                    1, permanence) != CNS_b_curve_made) {
        if (line != nullptr) GDS_delete_node(as_node(line));
        CNS_free_sp_result(result);
        result->status = CNS_sp_failed;
        return result;
    }
    if (split_g1) {
        CNS__elevate_in_G1_pieces(result, line, t0, t1, info, permanence);
        // After a real split the pieces have their own B-curves and the line is left over; when it
        // was not split, the piece holds it and it stays.
        delete_unless_held(result, line);
    } else
        CNS_sp_result_push(result, GDS_create_sp_curve(line, info->surface, permanence), t0, t1);

    // Extension is considered for spline-based surfaces when at least one end lies outside the
    // range. The ends are put in rising order because the segment may run either way.
    if (extend && !CNS_sp_result_failed(result) && CNS_surface_is_spline_based(info->surface) &&
        !(CNS_uv_inside_surface(ua, va, info) && CNS_uv_inside_surface(ub, vb, info))) {
        // The extension's answer does not change the piece made.
        CNS_extend_surface_uv(info->surface, std::min(ua, ub), std::max(ua, ub), std::min(va, vb), std::max(va, vb),
                              true);
    }
    return result;
}

namespace {

// The whole-period shift left for one direction after a straight piece
// from `first` to `second` with the shift `du`.
double shift_after_piece(double du, double first, double second, double low, double period)
{
    const double eps = RES_angular();
    // Positions are measured in periods from the low end of the box. With low 0, period 1, du 0,
    // first 0.8 and second 1.3, y is 0.8 and x is 1.3; their floors differ, so the shift becomes
    // 1.
    const double x = (du + second - low) / period, y = (du + first - low) / period;
    const bool y_whole = std::fabs(y - std::floor(y + 0.5)) <= eps;
    const bool x_whole = std::fabs(x - std::floor(x + 0.5)) <= eps;
    if (!y_whole || !x_whole)
        return std::fabs(std::floor(x) - std::floor(y)) <= eps ? du : std::floor(x) * period;
    // With both ends on period boundaries, moving by one period keeps the shift: first 0 and
    // second 1 give a difference of 1, below 2. Rounding to the nearest whole number is used
    // because floor could fall either way there.
    return std::fabs(std::floor(y + 0.5) - std::floor(x + 0.5)) < 2.0 ? du : std::floor(x) * period;
}

// Whether the line of the surface found degenerate between two points
// maps to one point there: its points at the two ends and half way lie
// within `tolerance` of each other. A pole or an apex does; the limit line
// of a blend, which the parameter-space classification counts degenerate,
// runs along the blend's end arc. A point that cannot be evaluated counts
// as collapsed, so that no piece is made over it.
bool collapses_between(const pspace_crossing& degeneracy, node* surface, double tolerance)
{
    const CNS_uv a = degeneracy.first_uv, b = degeneracy.second_uv;
    vector pa{}, pm{}, pb{};
    if (!surface_point(&pa, a.u, a.v, surface) || !surface_point(&pb, b.u, b.v, surface) ||
        !surface_point(&pm, 0.5 * (a.u + b.u), 0.5 * (a.v + b.v), surface))
        return true;
    const auto within = [tolerance](vector p, vector q) {
        return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) <= tolerance;
    };
    // The half-way point is needed because a line that closes on itself has equal ends without
    // being a point.
    return within(pa, pb) && within(pa, pm);
}

}  // namespace

CNS_sp_result* CNS__sp_between_parm_points(CNS_sp_result* result, CNS_uv first_uv, CNS_uv second_uv, double t0,
                                           double t1, const CNS_sp_surface_info* info, CNS_sp_options* options,
                                           int permanence)
{
    // The working copy is what CNS_uv_into_period gets, so the caller's options are not changed
    // through this function.
    CNS_sp_options copy = *options;
    // Sample modes 2, 3 and 4 do not let the surface be extended to cover the segment.
    const bool extend = copy.sample_mode != 2 && copy.sample_mode != 3 && copy.sample_mode != 4;
    if (copy.check_degeneracy) {
        // A missing shift counts as 0 for the degeneracy test, which looks at the points where the
        // caller's shift would put them.
        const double su = is_null(copy.period_shift.u) ? 0.0 : copy.period_shift.u;
        const double sv = is_null(copy.period_shift.v) ? 0.0 : copy.period_shift.v;
        const pspace_crossing degeneracy = CNS__degen_irregularity(first_uv.u + su, first_uv.v + sv, second_uv.u + su,
                                                                   second_uv.v + sv, info, RES_linear(), 0.0);
        // Returns the result as it came, without a failure: a line that maps to one point needs no
        // SP-curve, and callers see this from the piece count.
        if (degeneracy.kind == 1 && collapses_between(degeneracy, info->surface, copy.tolerance)) return result;
    }
    CNS_uv shift{};
    CNS_uv_into_period(&shift, &copy, first_uv.u, first_uv.v, info);
    if (is_null(shift.u) && is_null(shift.v)) {
        result->status = CNS_sp_failed;
        return result;
    }
    // One shift, found from the first point, moves both ends, so the segment keeps its length and
    // direction even when the second point falls outside the period.
    CNS__sp_uv_segment(result, first_uv.u + shift.u, first_uv.v + shift.v, second_uv.u + shift.u,
                       second_uv.v + shift.v, t0, t1, info, extend, copy.split_g1, permanence);
    if (CNS_sp_result_failed(result)) return result;
    // The shift is stored for a successful piece only, and it may move on a period when the
    // segment crossed a boundary.
    result->period_shift.u =
        info->u_periodic ? shift_after_piece(shift.u, first_uv.u, second_uv.u, info->uv_box.u.low, info->u_period)
                         : shift.u;
    result->period_shift.v =
        info->v_periodic ? shift_after_piece(shift.v, first_uv.v, second_uv.v, info->uv_box.v.low, info->v_period)
                         : shift.v;
    return result;
}

// Unlike CNS__sp_between_parm_points, this requires a degeneracy between the points and fails if
// none is found. The segment runs between the points found on the degeneracy, not between the
// points passed in.
CNS_sp_result* CNS__sp_across_degeneracy(CNS_sp_result* result, CNS_uv first_uv, CNS_uv second_uv,
                                         const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence)
{
    const pspace_crossing degeneracy =
        CNS__degen_irregularity(first_uv.u, first_uv.v, second_uv.u, second_uv.v, info, 1e-5, 0.0);
    if (degeneracy.kind != 1) {
        result->status = CNS_sp_failed;
        return result;
    }
    CNS_uv shift{};
    CNS_uv_into_period(&shift, options, first_uv.u, first_uv.v, info);
    if (is_null(shift.u) && is_null(shift.v)) {
        result->status = CNS_sp_failed;
        return result;
    }
    // With the degeneracy check on, no piece is made, but the shift below is still given so that
    // the caller can carry on beyond the degeneracy. The piece has null t0 and t1, as no range of
    // the original curve corresponds to it.
    if (!options->check_degeneracy)
        CNS__sp_uv_segment(result, degeneracy.first_uv.u + shift.u, degeneracy.first_uv.v + shift.v,
                           degeneracy.second_uv.u + shift.u, degeneracy.second_uv.v + shift.v, NULL_DOUBLE,
                           NULL_DOUBLE, info, false, false, permanence);
    result->period_shift = {shift.u + degeneracy.shift.u, shift.v + degeneracy.shift.v};
    return result;
}
