// Boxes of bounded curves: the model-space box of the piece of a curve
// between a start and an end cvec, by the cheapest enclosure each kind
// allows: exact extremes for conics, control-point boxes for Bezier and
// B-spline forms, stored segment boxes for PE curves, the surface's box over
// the piece's parameter box for SP-curves, and a marched polyline widened by
// its chordal error for intersection and silhouette curves.
//
// Invariants:
// - The box always holds the two end points, except for B-curves, whose
//   box is the control-point box of the piece (null when that fails).
// - Indices read from the curve (segment numbers of composite curves, the
//   lengths of a PE curve's data) are checked against the node before use;
//   a piece that reaches outside its segments keeps the box of its ends.
// - An axis whose ends cross by no more than RES_linear comes back ordered.
#include "kernel/geometry/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_BOX_PROPERTY";
constexpr double pi = std::numbers::pi;

// A null node answers 1 here instead of reaching DS_node_type, so callers can switch on or compare
// the type of an optional node without testing the pointer first.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The sense is read through LINE_s whatever the curve's real type, so this holds only while every
// curve node passed in keeps its sense field where LINE_s has it.
char sense_of(const node* curve) { return reinterpret_cast<const LINE_s*>(curve)->sense; }

// Returns a reference, so callers can assign to a bound picked by axis number. Axes are 0, 1 and 2
// for x, y and z; any other number lands on z.
double& axis_low(box& b, int j) { return j == 0 ? b.x.low : (j == 1 ? b.y.low : b.z.low); }
double& axis_high(box& b, int j) { return j == 0 ? b.x.high : (j == 1 ? b.y.high : b.z.high); }
double component(const vector& v, int j) { return j == 0 ? v.x : (j == 1 ? v.y : v.z); }

// Compares squared lengths, so no root is taken, and a distance exactly equal to tol counts as
// coincident. Differences below RES_small are set to zero before they are squared.
bool coincident(vector a, vector b, double tol)
{
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= tol * tol;
}

// Writes into the caller's cvec, and only when t is still null, so a parameter that was already
// set is kept.
void make_sure_of_parameter(cvec* c)
{
    if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 1);
}

// ------------------------------------------------------------------ conics

void box_conic(box* out, cvec* start, cvec* end, double a, double b, vector normal, vector x_axis)
{
    // The box must already hold the two end points. Only extremes that lie on the piece are
    // written below, so on every other side the end points' value stands.
    const double eps = RES_angular();
    const vector y_axis = cross(normal, x_axis);
    node* curve = start->curve;
    for (int j = 0; j < 3; ++j) {
        const double n1 = component(normal, (j + 1) % 3), n2 = component(normal, (j + 2) % 3);
        // The normal then runs along axis j, so this coordinate is constant over the whole conic
        // and the end points already give it. Going on would take atan2 of two values that are
        // both nearly zero.
        if (n1 * n1 + n2 * n2 <= eps * eps) continue;  // the conic's plane is perpendicular to axis j
        // Coordinate j varies as a cos t x_j + b sin t y_j, which is stationary at this angle and
        // at the one half a turn away. For a circle of radius 2 with x_axis (1,0,0) and y_axis
        // (0,1,0), axis 0 gives atan2(0, 2) = 0, hence x = 2 at t = 0 and x = -2 at t = pi.
        const double t = std::atan2(b * component(y_axis, j), a * component(x_axis, j));
        cvec first{}, second{};
        if (QCU_cvec_at_parm(&first, nullptr, 0, t, curve) == 4) continue;
        if (QCU_cvec_at_parm(&second, nullptr, 0, t + pi, curve) == 4) continue;
        cvec* high = component(first.pvec, j) >= component(second.pvec, j) ? &first : &second;
        cvec* low = high == &first ? &second : &first;
        // Plain assignment is enough, since no point of the piece can pass an extreme of the full
        // conic. On the quarter arc from 0 to pi/2 of a radius 2 circle about the origin, x = 2 is
        // on the piece and is written, while x = -2 is outside and the low stays 0 from the end
        // point.
        if (QCU_cvec_outside_bcurve(high, start, end) == 0) axis_high(*out, j) = component(high->pvec, j);
        if (QCU_cvec_outside_bcurve(low, start, end) == 0) axis_low(*out, j) = component(low->pvec, j);
    }
}

void QCU__box_circle(box* out, cvec* start, cvec* end)
{
    const auto* c = reinterpret_cast<const CIRCLE_s*>(start->curve);
    box_conic(out, start, end, c->radius, c->radius, c->normal, c->x_axis);
}

void QCU__box_ellipse(box* out, cvec* start, cvec* end)
{
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(start->curve);
    box_conic(out, start, end, e->major_radius, e->minor_radius, e->normal, e->x_axis);
}

// ------------------------------------------------------------------ composite curves

struct vertices_box {
    // Starts as null_box in each caller and grows as the walk callbacks unite into it through
    // their void pointer.
    box result;
};

// Walk callback for part of a segment: the piece's control points bound it, so their box encloses
// the curve without evaluating it. data must point to a vertices_box.
int QCU__unite_vertices_box(const double* vertices, int order, int vertex_dimension, void* data)
{
    box b = null_box;
    SOL_vertices_box(&b, order, vertex_dimension, vertices);
    MAT_box_unite(static_cast<vertices_box*>(data)->result, b);
    return 1;
}

// Walk callback for whole segments, which takes each leaf's box from CNS_ensure_seg_box instead of
// boxing vertices as QCU__unite_vertices_box does. Null leaves and nodes of other types are passed
// over without ending the walk.
int QCU__unite_seg_box(node* leaf, double, double, int order, int dimension, void* data)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    box b{};
    CNS_ensure_seg_box(&b, segment, order, dimension);
    MAT_box_unite(static_cast<vertices_box*>(data)->result, b);
    return 1;
}

// The usable segments of a Bezier form: its count, checked against the
// array it indexes.
int segment_count(const BEZIER_CURVE_s* bezier)
{
    // A null form, or a negative count, gives 0, and callers take that as no usable segment. A
    // count of 5 over an array of length 3 gives 3.
    if (bezier == nullptr) return 0;
    return std::max(0, std::min<int>(bezier->segment_count, DS_variable_length(bezier)));
}

// A piece covering the whole segment gets the segment's own box; a shorter one gets the
// control-point box of its part, which replaces the box of the end points in out.
int QCU__box_paracurve(box* out, cvec* start, cvec* end)
{
    auto* curve = reinterpret_cast<PARACURVE_s*>(start->curve);
    const BEZIER_CURVE_s* bezier = curve->cpc == nullptr ? nullptr : curve->cpc->bezier;
    const int n = segment_count(bezier);
    if (curve->seg < 0 || curve->seg >= n) return 1;  // keeps the box of the end points
    node* segment = bezier->segment[curve->seg];
    make_sure_of_parameter(start);
    make_sure_of_parameter(end);
    const double tol = RES_linear();
    // The parameters are compared exactly, in either direction. Ends that miss 0 and 1 slightly
    // are caught by the position test below, which allows RES_linear.
    const bool whole_by_parameters = (start->t == 0.0 && end->t == 1.0) || (start->t == 1.0 && end->t == 0.0);
    bool whole = whole_by_parameters;
    if (!whole) {
        vector first, last;
        QCU_segment_tree_start_point(&first, segment, bezier->vertex_dimension);
        QCU_segment_tree_end_point(&last, segment, bezier->vertex_dimension, bezier->order);
        whole = (coincident(start->pvec, first, tol) && coincident(end->pvec, last, tol)) ||
                (coincident(start->pvec, last, tol) && coincident(end->pvec, first, tol));
    }
    if (whole) {
        QCU__paracurve_segment_box(out, curve);
        return 0;
    }
    // On a reversed curve the start has the larger parameter, so the ends are exchanged to give
    // the walk an ascending range.
    const double low = sense_of(start->curve) == '-' ? end->t : start->t;
    const double high = sense_of(start->curve) == '-' ? start->t : end->t;
    vertices_box walked{null_box};
    QCU_all_bsegs_in_range_do(segment, bezier->order, bezier->vertex_dimension, low, high, 0.0, 1.0,
                              QCU__unite_vertices_box, &walked);
    *out = walked.result;
    return 0;
}

int box_cpc(box* out, cvec* start, cvec* end)
{
    auto* curve = reinterpret_cast<CPC_s*>(start->curve);
    make_sure_of_parameter(start);
    make_sure_of_parameter(end);
    // out is cleared next, so the box of the end points is kept here for the returns that find no
    // segment or no usable range.
    const box ends = *out;
    *out = null_box;
    if (coincident(start->pvec, end->pvec, RES_linear())) {
        // Must come before curve->bezier is read, because the segments walked below are taken from
        // the completed curve.
        SPL_complete_cpc(curve);
        const BEZIER_CURVE_s* bezier = curve->bezier;
        const int n = segment_count(bezier);
        if (curve->bspline != nullptr && curve->bspline->knot_vector != nullptr &&
            curve->bspline->knot_vector->periodic) {
            // On a periodic curve, ends that coincide stand for the full loop, so every segment is
            // united.
            vertices_box all{null_box};
            for (int i = 0; i < n; ++i)
                QCU_all_basic_segs_do(bezier->segment[i], bezier->order, bezier->vertex_dimension, 0.0, 1.0,
                                      QCU__unite_seg_box, &all);
            *out = all.result;
        } else {
            MAT_box_add_point(*out, start->pvec);
        }
        return 0;
    }
    const BEZIER_CURVE_s* bezier = curve->bezier;
    const int n = segment_count(bezier);
    if (n < 1) {
        *out = ends;
        return 1;
    }
    const bool forward_sense = sense_of(start->curve) != '-';
    // Parameters count segments: the integer part picks the segment and the remainder is the place
    // within it, so 2.25 is a quarter of the way along segment 2. A reversed sense exchanges the
    // ends so that the piece runs with the segments.
    const double t_lo = forward_sense ? start->t : end->t;
    const double t_hi = forward_sense ? end->t : start->t;
    // The piece runs forward (t_lo <= t_hi) or wraps (t_lo > t_hi); a
    // parameter that is no number is neither and has no segment.
    if (!(t_lo <= t_hi) && !(t_lo > t_hi)) {
        ERR_report(module_name, file_label, "box_cpc", ERR_mild_interface, 0,
                   "Unrecognised bounded curve configuration");
        *out = ends;
        return 1;
    }
    // Evaluation extrapolates beyond the ends, so floors outside 0 to n - 1
    // are held to the end segments.
    int i_lo = static_cast<int>(std::clamp(std::floor(t_lo), 0.0, static_cast<double>(n - 1)));
    // With 4 segments, t_hi = 4.0 is held to segment 3, and the local parameter t_hi - i_hi
    // becomes 1.0, the end of that segment.
    const int i_hi = static_cast<int>(std::clamp(std::floor(t_hi), 0.0, static_cast<double>(n - 1)));
    const int order = bezier->order, dim = bezier->vertex_dimension;
    vertices_box walked{null_box};
    auto whole_segment = [&](int i) {
        // The remainder brings indices that ran past the last segment back to the start: with n =
        // 4, index 5 is segment 1. Adding n first keeps a negative index in range as well.
        QCU_all_basic_segs_do(bezier->segment[((i % n) + n) % n], order, dim, 0.0, 1.0, QCU__unite_seg_box, &walked);
    };
    // The order test matters as much as the equal indices. A wrapping piece such as 2.7 to 2.3
    // also starts and ends in segment 2, yet it goes round through all the others.
    if (t_lo <= t_hi && i_lo == i_hi) {
        QCU_all_bsegs_in_range_do(bezier->segment[i_lo], order, dim, t_lo - i_lo, t_hi - i_lo, 0.0, 1.0,
                                  QCU__unite_vertices_box, &walked);
        *out = walked.result;
        return 0;
    }
    const bool wraps = t_lo > t_hi;
    // A piece that starts exactly on a segment's beginning has no partial head. Stepping i_lo back
    // lets the loop below take that segment whole: 1.0 to 3.5 takes segments 1 and 2 whole, then
    // half of segment 3.
    if (t_lo == static_cast<double>(i_lo))
        --i_lo;
    else
        QCU_all_bsegs_in_range_do(bezier->segment[i_lo], order, dim, t_lo - i_lo, 1.0, 0.0, 1.0,
                                  QCU__unite_vertices_box, &walked);
    // Adding n when wrapping keeps the loop ascending. For 2.7 to 2.3 with n = 4 it ends at 2 + 3
    // = 5, so indices 3, 4 and 5 visit segments 3, 0 and 1, between the head and the tail in
    // segment 2.
    const int last_whole = wraps ? i_hi + n - 1 : i_hi - 1;
    for (int i = i_lo + 1; i <= last_whole; ++i) whole_segment(i);
    // When t_hi falls exactly on a segment's start the tail has no length and is left out.
    if (t_hi > i_hi) {
        vertices_box tail{null_box};
        QCU_all_bsegs_in_range_do(bezier->segment[i_hi], order, dim, 0.0, t_hi - i_hi, 0.0, 1.0,
                                  QCU__unite_vertices_box, &tail);
        // QCU__unite_box compares bare numbers and does not know the null box, so an empty tail
        // has to be kept away from it.
        if (tail.result.x.low != NULL_DOUBLE) QCU__unite_box(&walked.result, tail.result);
    }
    *out = walked.result;
    return 0;
}

// ------------------------------------------------------------------ PE curves

// What the walk over a PE curve's approximation unites: the stored box of
// every segment whose parameter range lies within the wanted range, or
// overlaps it by more than the overlap tolerance.
struct pe_walk {
    box result;
    // Ascending parameter range in the 0 to 1 range of the approximation; box_pe resets it for
    // each part of a piece that wraps.
    interval wanted;
    // Measured in parameter, not length: box_pe divides RES_linear by the curve's parameter scale
    // to get it.
    double overlap;
};

int QCU__unite_pe_seg_box(node* leaf, double t_low, double t_high, int, int, void* data)
{
    auto* walk = static_cast<pe_walk*>(data);
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt) return 1;
    // Tested apart from the overlap, because a segment shorter than the tolerance could lie wholly
    // inside the range and still fail the overlap test. With 0.2 to 0.6 wanted and a tolerance of
    // 0.001, a segment 0.5 to 0.75 shares 0.1 and counts, while 0.6 to 0.7 shares nothing and is
    // skipped.
    const bool within = t_low >= walk->wanted.low && t_high <= walk->wanted.high;
    const double shared = std::min(t_high, walk->wanted.high) - std::max(t_low, walk->wanted.low);
    if (!within && !(shared > walk->overlap)) return 1;
    const auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(leaf);
    // Only boxes already stored are used. A segment without one adds nothing here, and none is
    // computed for it.
    if (segment->segment_box.x.low != NULL_DOUBLE) MAT_box_unite(walk->result, segment->segment_box);
    return 1;
}

// The offset surface of an internal PE curve that is a parameter line of
// one, with its integer and real data; null when the data does not say so
// or is too short for what is read from it.
OFFSET_SURF_s* offset_parameter_line(PE_CURVE_s* curve, const REAL_VALUES_s** reals)
{
    // The tests run in order, each making the next read valid: the data's type before the cast,
    // then the lengths before the first element. reals is set only on success and may still come
    // back null, so callers must check it.
    if (curve->type != 'I' || type_of(curve->data) != INT_PE_DATA_nt) return nullptr;
    auto* data = reinterpret_cast<INT_PE_DATA_s*>(curve->data);
    if (data->int_array == nullptr || DS_variable_length(data->int_array) < 1 || data->int_array->values[0] != 4)
        return nullptr;
    if (DS_variable_length(curve) < 1 || type_of(curve->internal_geom[0]) != OFFSET_SURF_nt) return nullptr;
    *reals = data->real_array;
    return reinterpret_cast<OFFSET_SURF_s*>(curve->internal_geom[0]);
}

// Shifts the bounds without testing for the null box, so the box must hold real values before it
// is widened. d must not be negative.
void widen(box* b, double d)
{
    b->x.low -= d, b->y.low -= d, b->z.low -= d;
    b->x.high += d, b->y.high += d, b->z.high += d;
}

// The box of the offset parameter line, when one can be made. `done` says
// the box is final: for a swept line section (false: the end points' box
// stands) and a spun line profile (true: the widened box of the profile's
// points); otherwise true gives a box to intersect with.
bool offset_line_box(box* offset_box, bool* done, PE_CURVE_s* curve, cvec* start, cvec* end)
{
    const REAL_VALUES_s* reals = nullptr;
    OFFSET_SURF_s* offset = offset_parameter_line(curve, &reals);
    if (offset == nullptr) return false;
    node* S = offset->surface;
    // A point of the offset surface lies this far from its base point whichever side the offset is
    // on, so no coordinate differs by more. With an offset of -3, a base range of 0 to 10 widens
    // to -3 to 13.
    const double d = std::fabs(offset->offset);
    if (type_of(S) == SWEPT_SURF_nt && type_of(reinterpret_cast<SWEPT_SURF_s*>(S)->section) == LINE_nt) {
        *done = true;
        return false;
    }
    if (type_of(S) == SPUN_SURF_nt && type_of(reinterpret_cast<SPUN_SURF_s*>(S)->profile) == LINE_nt) {
        if (reals == nullptr || DS_variable_length(reals) < 3) return false;
        // The curve's parameter, 0 to 1, is mapped onto low to high: with low = 2 and high = 6, t
        // = 0.25 gives 3. The profile is straight, so its two end points bound everything between
        // them.
        const double v = reals->values[0], low = reals->values[1], high = reals->values[2];
        *offset_box = null_box;
        for (const cvec* c : {static_cast<const cvec*>(start), static_cast<const cvec*>(end)}) {
            svec s{};
            if (QSU_svec_at_parms(&s, nullptr, 0, 0, low + (high - low) * c->t, v, S, false, false) != 0) return false;
            MAT_box_add_point(*offset_box, s.pvec);
        }
        widen(offset_box, d);
        *done = true;
        return true;
    }
    // For other base surfaces the same parameter line is built on the base surface, boxed there
    // and widened by the offset distance. Any failure returns false with done unset, and box_pe
    // then relies on the approximation alone.
    svec s0{}, s1{};
    if (QCS_svec_from_cvec(&s0, reinterpret_cast<node*>(offset), start) != 0) return false;
    if (QCS_svec_from_cvec(&s1, reinterpret_cast<node*>(offset), end) != 0) return false;
    // Both svecs need u and v filled in before low, high and the held value are read from them.
    QSU_parameterise_svec(&s0);
    QSU_parameterise_svec(&s1);
    const int direction = QCU_pe_parm_line_direction(curve);
    cvec a{}, b{};
    const double low = direction == 1 ? s0.v : s0.u, high = direction == 1 ? s1.v : s1.u;
    // The running parameter is the one bounded by low and high; the other
    // is held at its value at the start.
    const int held = direction == 1 ? 0 : 1;
    bounded_curve piece{};
    if (QCS_parameter_curve(&piece, S, held, held == 0 ? s0.u : s0.v, low, high, DS_temporary, &a, &b) != 0)
        return false;
    // Calls back into the main entry with a curve on the base surface, so whatever kind of curve
    // that is gets its own enclosure.
    if (QCU_box(offset_box, &a, &b, false) != 0) return false;
    widen(offset_box, d);
    return true;
}

int box_pe(box* out, cvec* start, cvec* end)
{
    auto* curve = reinterpret_cast<PE_CURVE_s*>(start->curve);
    // Has to precede offset_line_box, which reads t straight from the cvecs.
    make_sure_of_parameter(start);
    make_sure_of_parameter(end);
    box offset_box = null_box;
    bool done = false;
    const bool have_offset = offset_line_box(&offset_box, &done, curve, start, end);
    if (done) {
        // A line section's box is that of its end points; a spun line
        // profile's is the widened box of the profile's points.
        if (have_offset) *out = offset_box;
        return 0;
    }
    // A piece that crosses the curve's seam needs two ascending ranges. Forward from 0.8 to 0.3
    // gives 0.8 to 1 and 0 to 0.3; on a reversed curve it is the piece from 0.3 to 0.8 that splits
    // this way. Equal parameters are taken as the whole curve.
    interval ranges[2];
    int count = 1;
    const double ts = start->t, te = end->t;
    if (ts == te)
        ranges[0] = {0.0, 1.0};
    else if (curve->sense != '-')
        ts < te ? (ranges[0] = {ts, te}, count = 1) : (ranges[0] = {ts, 1.0}, ranges[1] = {0.0, te}, count = 2);
    else
        te < ts ? (ranges[0] = {te, ts}, count = 1) : (ranges[0] = {0.0, ts}, ranges[1] = {te, 1.0}, count = 2);
    // Held to at least 1, so the overlap tolerance never exceeds RES_linear; a scale of 100 makes
    // it a hundredth of that.
    const double scale = curve->parameter_scale == NULL_DOUBLE ? 1.0 : std::max(1.0, curve->parameter_scale);
    pe_walk walk{null_box, {0.0, 1.0}, RES_linear() / scale};
    bool failed = curve->approx == nullptr;
    for (int k = 0; k < count && !failed; ++k) {
        walk.wanted = ranges[k];
        failed = QCU_all_basic_segs_do(curve->approx, 4, 3, 0.0, 1.0, QCU__unite_pe_seg_box, &walk) != 1;
    }
    if (failed)
        ERR_report(module_name, file_label, "box_pe", ERR_mild_internal, 0,
                   "Failed to box bounded section of PE curve");
    // Uniting, not replacing, keeps the end points in the box. After a failed walk, whatever had
    // been gathered is still added.
    if (walk.result.x.low != NULL_DOUBLE) MAT_box_unite(*out, walk.result);
    // Both boxes enclose the piece, so their common part does too and is tighter. After a failed
    // walk the first may be incomplete, so it is not cut down.
    if (have_offset && !failed) {
        box clipped = null_box;
        if (MAT_box_intersect(clipped, *out, offset_box)) *out = clipped;
    }
    return failed ? 1 : 0;
}

// ------------------------------------------------------------------ B-curves and SP-curves

int box_b_curve(box* out, cvec* start, cvec* end, bool quick)
{
    *out = null_box;
    auto* b = reinterpret_cast<B_CURVE_s*>(start->curve);
    // Leaves out as the null box, not the box of the end points.
    if (b->nurbs == nullptr) return 1;
    const interval range = QCU_parameterise_b_curve(start, end);
    double t0 = range.low, t1 = range.high;
    const interval whole = QCU_b_curve_interval(b);
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "box_b_curve", ERR_warning, 0,
                   "Couldn't parameterise bounded region: Box whole curve");
        t0 = whole.low, t1 = whole.high;
    }
    // Without a bounded start the parameters repeat, so an end at or below the start is moved up
    // by whole periods: over 0 to 1, a piece from 0.8 to 0.3 becomes 0.8 to 1.3. The positive
    // period and the cap of 100 shifts keep the loop finite.
    if (!QCU_b_curve_start_bounded(b)) {
        const double period = whole.high - whole.low;
        if (!coincident(start->pvec, end->pvec, RES_linear())) {
            for (int shifts = 0; t1 <= t0 && shifts < 100 && period > 0.0; ++shifts) t1 += period;
        } else {
            // Coincident ends give no usable range, so null parameters are handed on to
            // QCU_reg_box instead.
            t0 = t1 = NULL_DOUBLE;
        }
    }
    return QCU_reg_box(out, start->curve, t0, t1, quick, nullptr) == 2 ? 1 : 0;
}

// The curve lies in its surface, so the surface's box over the piece's u and v ranges encloses it.
// If those ranges or that box cannot be had, the box of the whole surface is used, which is looser
// but still encloses the piece.
int QCU__box_sp_curve(box* out, cvec* start, cvec* end)
{
    auto* curve = reinterpret_cast<SP_CURVE_s*>(start->curve);
    node* surface = curve->surface;
    interval u = null_interval, v = null_interval;
    if (QCU_sp_curve_uv_box(&u, &v, start, end, false)) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        // Pulls a value back into the natural range only at ends classed as bounded or degenerate.
        // With a bounded end at 1, a value of 1.0000001 becomes 1. At other ends the value is left
        // alone, since it may properly lie beyond the range.
        auto clamp_end = [](double& value, int end_class, interval natural) {
            if ((end_class == QSU_bounded || end_class == QSU_degenerate) && !interval_is_null(natural))
                value = std::clamp(value, natural.low, natural.high);
        };
        clamp_end(u.low, space.u_start, space.u);
        clamp_end(u.high, space.u_end, space.u);
        clamp_end(v.low, space.v_start, space.v);
        clamp_end(v.high, space.v_end, space.v);
        QSU_region region{};
        QSU_init_region(&region);
        const int result = QSU_reg_box(out, &region, surface, u, v, 1);
        // Freed before the result is tested, so both the return and the fall-through to the whole
        // surface leave nothing held.
        QSU_free_region(&region);
        if (result != 2) return 0;
    }
    return QSU_box(out, surface) == 2 ? 1 : 0;
}

// ------------------------------------------------------------------ marching

int QCU__box_by_marching(box* out, cvec* start, cvec* end, bool quick)
{
    static const MAR_buffer_request request{1, 1, 0, {0, 0}, 0};
    MAR_result result{};
    vector* points = nullptr;
    // A quick request skips this march and goes directly to the loose one, which also serves as
    // the fallback when this one fails.
    if (!quick) points = MAR_buffer_control(&result, start, end, nullptr, &request, nullptr);
    if (points == nullptr || result.status != 0) {
        if (points != nullptr) DS_free(points);
        points = nullptr;
        int capacity = NULL_INT;
        // Reset so that the status and step count of the failed march cannot be taken for those of
        // the loose one.
        result = {};
        MAR_loose_buffer(&result, &points, &capacity, start, end, nullptr, &request, nullptr);
        if (points == nullptr || result.status != 0) {
            if (points != nullptr) DS_free(points);
            return 1;
        }
    }
    // The scope object takes over the buffer from here on; the failing paths above release it by
    // hand.
    const DS_block_scope buffer(points);
    const int n = result.n_steps;
    box marched = null_box;
    // n steps have n + 1 points, and the box of the points is the box of the polyline. The cast
    // reads the vectors as a flat array, so each must be exactly three doubles.
    SOL_vertices_box(&marched, n + 1, 3, reinterpret_cast<const double*>(points));
    const double E = result.chordal_error, alpha = result.angular_error;
    const double tol = RES_linear();
    // An axis is monotone when the curve never turns back along it. Its extremes are then at the
    // ends, which the march holds exactly, so that axis needs no widening.
    bool monotone_axes[3] = {false, false, false};
    if (!coincident(start->pvec, end->pvec, tol) && !(type_of(start->curve) == SP_CURVE_nt && n <= 1)) {
        direction_cone cone = null_direction_cone;
        bool chords_long = true;
        for (int i = 0; i < n && chords_long; ++i) {
            const vector chord = points[i + 1] - points[i];
            // A chord this short has no dependable direction, so the monotone test is dropped and
            // every axis is widened. The negated comparison also catches a length that is not a
            // number.
            if (!(std::sqrt(dot(chord, chord)) > tol)) chords_long = false;
            else BGE_extend_direction_cone(&cone, MAT_normalise(chord));
        }
        if (chords_long && cone.cosine != NULL_DOUBLE && cone.cosine > 0.0) {
            // Tangents stray from the cone's axis by at most its half-angle plus alpha, and the
            // margin is what remains before a right angle. A half-angle of 20 degrees and an alpha
            // of 10 leave 60: a cone axis of (0.8, 0.6, 0) is 37 degrees from x and 53 from y, so
            // both are monotone, while z at 90 is widened. The min with 1.0 keeps rounding from
            // taking acos out of its domain.
            const double margin = pi / 2 - alpha - std::acos(std::min(1.0, cone.cosine));
            if (margin > 0.0)
                for (int j = 0; j < 3; ++j)
                    monotone_axes[j] = std::acos(std::min(1.0, std::fabs(component(cone.axis, j)))) <= margin;
        }
    }
    for (int j = 0; j < 3; ++j) {
        if (monotone_axes[j]) continue;
        axis_low(marched, j) -= E;
        axis_high(marched, j) += E;
    }
    *out = marched;
    return 0;
}

// ------------------------------------------------------------------ clipping of intersection-curve boxes

int dominant_axis(vector n)
{
    // Squares make the sign irrelevant. Ties go to the lower axis where x is involved, as z must
    // be strictly largest: equal components give 0.
    const double x = n.x * n.x, y = n.y * n.y, z = n.z * n.z;
    if (z > x && z > y) return 2;
    return x >= y ? 0 : 1;
}

// Expects a unit vector: what is left across axis a is then the sine of the angle to it, compared
// in squares with RES_angular. Both directions along the axis pass.
bool along_axis(vector n, int a)
{
    const double eps = RES_angular();
    const double o1 = component(n, (a + 1) % 3), o2 = component(n, (a + 2) % 3);
    return o1 * o1 + o2 * o2 <= eps * eps;
}

void QCU__clip_box_by_plane(box* b, PLANE_s* plane)
{
    const int a = dominant_axis(plane->normal);
    if (!along_axis(plane->normal, a)) return;
    // The curve lies in the plane, so its extent across it is a single value. This also removes
    // the widening by the chordal error on that axis.
    axis_low(*b, a) = axis_high(*b, a) = component(plane->pvec, a);
}

void QCU__clip_box_by_cylinder(box* b, CYLINDER_s* cylinder)
{
    const int a = dominant_axis(cylinder->axis);
    if (!along_axis(cylinder->axis, a)) return;
    // Only the two axes across the cylinder are limited; along its axis the surface sets no bound.
    // With the axis through the origin and radius 2, a marched range of -2.01 to 2.01 is cut to -2
    // to 2.
    for (int j : {(a + 1) % 3, (a + 2) % 3}) {
        axis_low(*b, j) = std::max(axis_low(*b, j), component(cylinder->pvec, j) - cylinder->radius);
        axis_high(*b, j) = std::min(axis_high(*b, j), component(cylinder->pvec, j) + cylinder->radius);
    }
}

void QCU__clip_box_by_sphere(box* b, SPHERE_s* sphere)
{
    for (int j = 0; j < 3; ++j) {
        axis_low(*b, j) = std::max(axis_low(*b, j), component(sphere->centre, j) - sphere->radius);
        axis_high(*b, j) = std::min(axis_high(*b, j), component(sphere->centre, j) + sphere->radius);
    }
}

// Whether every chart point lies inside the B-surface's intervals with a
// margin; false for a curve without a chart.
bool QCU__chart_inside_surface(INTERSECTION_s* curve, B_SURFACE_s* surface, int index)
{
    CHART_s* chart = curve->chart;
    if (chart == nullptr) return false;
    // The stored count is held to the length of the array, so the loop cannot read past the
    // chart's data.
    const int count = std::min<int>(chart->chart_count, DS_variable_length(chart));
    if (count < 1) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(surface));
    const double eps = RES_angular();
    const hvec* h = GDS_hvecs(chart->hvec);
    auto inside = [eps](double w, interval range) {
        // The 1e-7 factor makes the margin eps times 1e7 in parameter units, much wider than eps
        // itself. A point on or near a boundary therefore fails, as does a parameter that is not a
        // number.
        return (w - range.high) * 1e-7 < -eps && (w - range.low) * 1e-7 > eps;
    };
    for (int i = 0; i < count; ++i)
        if (!inside(h[i].u[index], space.u) || !inside(h[i].v[index], space.v)) return false;
    return true;
}

void QCU__clip_box_by_b_surface(box* b, INTERSECTION_s* curve, B_SURFACE_s* surface, int index)
{
    // Clipping to the surface's own box is only valid while the curve stays within the surface's
    // intervals, so a chart point near or past an edge leaves the box as it was.
    if (QSU_b_surface_intervals(surface) || !QCU__chart_inside_surface(curve, surface, index)) return;
    box whole = null_box;
    if (QSU_box(&whole, reinterpret_cast<node*>(surface)) != 0 || whole.x.low == NULL_DOUBLE) return;
    box clipped = null_box;
    // Boxes with no common part leave b unchanged.
    if (MAT_box_intersect(clipped, *b, whole)) *b = clipped;
}

// The curve lies on both surfaces, so each may cut the box independently. Surface types not listed
// leave it alone. The index goes along to the B-surface case, to pick that surface's own u and v
// from the chart points.
void clip_intersection_box(box* b, INTERSECTION_s* curve)
{
    for (int i = 0; i < 2; ++i) {
        node* s = curve->surface[i];
        switch (type_of(s)) {
        case PLANE_nt: QCU__clip_box_by_plane(b, reinterpret_cast<PLANE_s*>(s)); break;
        case CYLINDER_nt: QCU__clip_box_by_cylinder(b, reinterpret_cast<CYLINDER_s*>(s)); break;
        case SPHERE_nt: QCU__clip_box_by_sphere(b, reinterpret_cast<SPHERE_s*>(s)); break;
        case B_SURFACE_nt: QCU__clip_box_by_b_surface(b, curve, reinterpret_cast<B_SURFACE_s*>(s), i); break;
        default: break;
        }
    }
}

}  // namespace

// Works on bare numbers with no test for the null box, so both boxes must hold real bounds.
void QCU__unite_box(box* out, box other)
{
    for (int j = 0; j < 3; ++j) {
        axis_low(*out, j) = std::min(axis_low(*out, j), axis_low(other, j));
        axis_high(*out, j) = std::max(axis_high(*out, j), axis_high(other, j));
    }
}

// Starts from the box of the two end points, then dispatches on the type of start->curve; end is
// taken to lie on the same curve. Lines need nothing more, conics and PE curves build on this box,
// and the other kinds may replace it. An unknown type reports an error and returns 1 with the box
// of the ends.
int QCU_box(box* out, cvec* start, cvec* end, bool quick)
{
    *out = null_box;
    MAT_box_add_point(*out, start->pvec);
    MAT_box_add_point(*out, end->pvec);
    node* curve = start->curve;
    int result = 0;
    switch (type_of(curve)) {
    case LINE_nt: break;
    case CIRCLE_nt: {
        QCU__box_circle(out, start, end);
        break;
    }
    case ELLIPSE_nt: {
        QCU__box_ellipse(out, start, end);
        break;
    }
    case PARACURVE_nt: result = QCU__box_paracurve(out, start, end); break;
    case INTERSECTION_nt:
        result = QCU__box_by_marching(out, start, end, quick);
        // Clipping follows only a successful march, since it tightens the widened box that the
        // march leaves.
        if (result == 0) clip_intersection_box(out, reinterpret_cast<INTERSECTION_s*>(curve));
        break;
    case SILHOUETTE_nt: QCU__box_by_marching(out, start, end, quick); break;
    case CPC_nt: result = box_cpc(out, start, end); break;
    case PE_CURVE_nt: box_pe(out, start, end); break;
    case B_CURVE_nt: result = box_b_curve(out, start, end, quick); break;
    case SP_CURVE_nt: {
        const int surface_type = type_of(reinterpret_cast<SP_CURVE_s*>(curve)->surface);
        if (surface_type == BLENDED_EDGE_nt || surface_type == OFFSET_SURF_nt)
            result = QCU__box_by_marching(out, start, end, !quick);
        else
            result = QCU__box_sp_curve(out, start, end);
        break;
    }
    default:
        ERR_report(module_name, file_label, "QCU_box", ERR_mild_interface, 0, "Unrecognised curve type $node",
                   static_cast<void*>(curve));
        return 1;
    }
    // Clipping can leave low just above high, for instance where a curve touches a cylinder's
    // extreme and rounding puts its points slightly outside. Such a crossing of up to RES_linear
    // is swapped; a larger one is left as it stands. The null box is passed by, as its bounds are
    // no real values.
    if (out->x.low != NULL_DOUBLE) {
        const double tol = RES_linear();
        for (int j = 0; j < 3; ++j) {
            double& lo = axis_low(*out, j);
            double& hi = axis_high(*out, j);
            if (lo > hi && lo - hi <= tol) std::swap(lo, hi);
        }
    }
    return result;
}
