// B-spline strip intersection: two coplanar B-spline pieces (2-D curves in a
// surface's parameter space, or 3-D curves in a common plane) are each
// enclosed in a strip, a band aligned with the chord of its control polygon,
// and each piece is cut down to the part whose control polygon can reach the
// other's strip; when clipping stalls the piece split fewer times is halved
// and both halves are intersected recursively. Answers are pairs of
// parameter intervals kept in an ordered list where overlapping answers
// merge.
//
// Invariants:
// - a strip's cached geometry is current for its piece; every clip and
//   split clears `cached`;
// - the method works on copies of the caller's strips: each level of the
//   recursion owns its two copies and frees them before it returns;
// - distances of a rational piece are clipped on the numerator of the
//   curve's distance, so weighted and unweighted values are never compared;
// - the recursion ends at level 10 of either piece or at a piece no longer
//   than the angular precision, and every clipping loop is bounded.
#include "kernel/intersect/sol.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "SOL";
constexpr const char* file_label = "SOL_BSPLINE_INTERSECT";
constexpr int current_frame = 2;

// Splits a piece may take before the pair is dropped.
constexpr int level_limit = 10;
// Both pieces must have been split this often before the coincidence test.
constexpr int coincidence_level = 2;
// Absolute widening of the bands of a strip.
constexpr double band_widening = 1e-9;
// The tolerance of pieces in the parameter space of a surface other than a
// plane.
constexpr double parameter_space_tolerance = 1e-4;
// Passes of a clipping loop before it is taken as stalled. Every clip that
// cuts removes at least a hundredth of the range, so real loops end far
// sooner.
constexpr int clip_pass_limit = 200;

constexpr vector z_axis{0.0, 0.0, 1.0};

bool dimension_supported(const SOL_bspline_piece& piece, const char* routine)
{
    if (piece.dimension == 2 || piece.dimension == 3) return true;
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
               "curve not 2D or 3D, rational or non-rational");
    return false;
}

// The normal of the plane the piece lies in.
vector normal_of(const SOL_strip& strip)
{
    return strip.piece->dimension == 3 ? strip.normal : z_axis;
}

// The signed distance of d from the line along `direction`, about `normal`.
double across_of(vector direction, vector normal, vector d) { return dot(normal, cross(direction, d)); }

vector shift_of(const SOL_strip& strip) { return {strip.u_shift, strip.v_shift, 0.0}; }

// The bands of the piece's control vertices in the frame (direction,
// origin, normal), each widened by `band_widening`. False for a piece of
// the wrong dimension.
bool strip_intervals(const SOL_bspline_piece& piece, vector direction, vector origin, vector normal,
                     interval* across, interval* along, const char* routine = "strip_intervals")
{
    if (!dimension_supported(piece, routine)) return false;
    interval a{NULL_DOUBLE, NULL_DOUBLE};
    interval l{NULL_DOUBLE, NULL_DOUBLE};
    for (int i = 0; i < piece.vertex_count; ++i) {
        const vector d = SOL__vertex_point(piece, i) - origin;
        const double x = across_of(direction, normal, d);
        const double y = dot(direction, d);
        if (i == 0) {
            a = {x, x};
            l = {y, y};
        } else {
            a = {std::min(a.low, x), std::max(a.high, x)};
            l = {std::min(l.low, y), std::max(l.high, y)};
        }
    }
    if (piece.vertex_count <= 0) return false;
    *across = {a.low - band_widening, a.high + band_widening};
    *along = {l.low - band_widening, l.high + band_widening};
    return true;
}

// The signed distance of every control vertex from the line through
// `origin` along `direction` into `distances`: the smallest absolute
// distance when all lie strictly on one side, else null. The distances are
// those of the vertices as points (divided by their weights).
double strip_distance(const SOL_bspline_piece& piece, vector direction, vector origin, vector normal,
                      double* distances)
{
    if (!dimension_supported(piece, "strip_distance")) return NULL_DOUBLE;
    if (piece.vertex_count <= 0) return NULL_DOUBLE;
    bool one_side = true;
    bool positive = false;
    double smallest = 0.0;
    for (int i = 0; i < piece.vertex_count; ++i) {
        const double x = across_of(direction, normal, SOL__vertex_point(piece, i) - origin);
        distances[i] = x;
        if (i == 0) {
            positive = x > 0.0;
            smallest = std::fabs(x);
        } else {
            one_side = one_side && (positive ? x > 0.0 : x < 0.0);
            smallest = std::min(smallest, std::fabs(x));
        }
    }
    if (!(positive || distances[0] < 0.0)) one_side = false;
    return one_side ? smallest : NULL_DOUBLE;
}

double strip_tolerance(const SOL_strip& strip)
{
    if (strip.curve != nullptr && DS_node_type(strip.curve) == SP_CURVE_nt) {
        node* surface = reinterpret_cast<SP_CURVE_s*>(strip.curve)->surface;
        if (surface == nullptr || DS_node_type(surface) != PLANE_nt) return parameter_space_tolerance;
    }
    return RES_linear();
}

int compare_strips(SOL_strip* strip_1, SOL_strip* strip_2, bool progress_1, bool progress_2)
{
    SOL_strip* owner = strip_1;
    SOL_strip* other = strip_2;
    vector direction, origin;
    interval own_across, own_along;
    if (!SOL_bspline_strip_dir_pt(strip_1, &direction, &origin, &own_across, &own_along)) {
        if (!SOL_bspline_strip_dir_pt(strip_2, &direction, &origin, &own_across, &own_along)) return 2;
        owner = strip_2;
        other = strip_1;
    }
    origin = origin + shift_of(*owner) - shift_of(*other);
    interval other_across, other_along;
    if (!strip_intervals(*other->piece, direction, origin, normal_of(*other), &other_across, &other_along))
        return 2;

    const double tol = strip_tolerance(*strip_1);
    if (own_across.low - other_across.high > tol || other_across.low - own_across.high > tol ||
        own_along.low - other_along.high > tol || other_along.low - own_along.high > tol)
        return 0;
    const double width =
        std::max(own_across.high, other_across.high) - std::min(own_across.low, other_across.low);
    if (width < tol) return 2;
    const double length_1 = own_along.high - own_along.low;
    const double length_2 = other_along.high - other_along.low;
    if (length_1 < tol && length_2 < tol && !progress_1 && !progress_2) return 2;
    return 1;
}

SOL_strip copy_strip(const SOL_strip& from)
{
    SOL_strip to{};
    SOL__copy_problem(&to, &from);
    return to;
}

void free_strip_piece(SOL_strip* strip) { SOL__free_problem(strip); }

// The copies of one level, freed on every way out.
class strip_copies {
public:
    strip_copies(const SOL_strip& a, const SOL_strip& b) : first(copy_strip(a)), second(copy_strip(b)) {}
    ~strip_copies()
    {
        free_strip_piece(&first);
        free_strip_piece(&second);
    }
    strip_copies(const strip_copies&) = delete;
    strip_copies& operator=(const strip_copies&) = delete;
    SOL_strip first;
    SOL_strip second;
};

// Clips `clipped`'s piece by the strip of `owner`: whether it became
// shorter. `ok` takes the clip's outcome when a clip is made.
bool clip_by_strip(bool* ok, SOL_strip* owner, SOL_strip* clipped, double* buffer)
{
    vector direction, origin;
    interval across, along;
    if (!SOL_bspline_strip_dir_pt(owner, &direction, &origin, &across, &along)) return false;
    origin = origin + shift_of(*owner) - shift_of(*clipped);
    SOL_bspline_piece& piece = *clipped->piece;
    if (!dimension_supported(piece, "strip_distance")) return false;
    const double m = strip_distance(piece, direction, origin, normal_of(*owner), buffer);
    if (m != NULL_DOUBLE) across = {across.low - m, across.high + m};
    interval range;
    const int code = SOL__clip_distances(&range, ok, piece, buffer, buffer + piece.vertex_count, across);
    if (code != BGE_clip_start && code != BGE_clip_end && code != BGE_clip_both) return false;
    clipped->cached = false;
    return SOL_bspline_piece_restrict(&piece, code, range);
}

interval valid_interval(const SOL_bspline_piece& piece)
{
    interval out;
    BGE_knots_interval(&out, &piece.knots);
    return out;
}

bool split_strip(SOL_strip* new_strip, SOL_strip* strip) { return SOL__split_problem(new_strip, strip); }

// The curve at t, false when it cannot be evaluated.
bool point_at(cvec* out, node* curve, double t)
{
    return QCU_cvec_at_parm(out, nullptr, 0, t, curve) != 4;
}

// Whether three points of `curve` over `range` (the start, the middle and
// the end; a point that cannot be evaluated is not tested and its
// parameter is tried again) lie on the piece from `start` to `end`.
bool samples_on(node* curve, interval range, const cvec& start, const cvec& end)
{
    const double h = 0.5 * (range.high - range.low);
    double t = range.low;
    for (int sample = 0; sample < 3; ++sample) {
        cvec c{};
        if (!point_at(&c, curve, t)) continue;
        cvec on{};
        if (!COI_pvec_cvecs(&on, c.pvec, &start, &end, NULL_DOUBLE)) return false;
        t += h;
    }
    return true;
}

// The piece of `curve` over `range` as end cvecs, taken end first for a
// B-curve of negative sense. False when an end cannot be evaluated.
bool piece_ends(cvec* start, cvec* end, node* curve, interval range)
{
    if (!point_at(start, curve, range.low) || !point_at(end, curve, range.high)) return false;
    if (DS_node_type(curve) == B_CURVE_nt && reinterpret_cast<B_CURVE_s*>(curve)->sense == '-')
        std::swap(*start, *end);
    return true;
}

// The three-point test of two curves over their ranges, both ways round.
bool curves_coincide(node* curve_1, interval range_1, node* curve_2, interval range_2)
{
    cvec start{}, end{};
    if (piece_ends(&start, &end, curve_2, range_2)) {
        const bounded_curve piece_2 = CNS_bcurve_of_cvecs(&start, &end);
        if (samples_on(curve_1, range_1, *piece_2.start, *piece_2.end)) return true;
    }
    if (!piece_ends(&start, &end, curve_1, range_1)) return false;
    return samples_on(curve_2, range_2, start, end);
}

bool strips_coincide(const SOL_strip& strip_1, const SOL_strip& strip_2)
{
    return curves_coincide(strip_1.curve, valid_interval(*strip_1.piece), strip_2.curve,
                           valid_interval(*strip_2.piece));
}

void add_strip_result(SOL_strip_result* results, const SOL_strip& strip_1, const SOL_strip& strip_2)
{
    SOL__add_result(results, valid_interval(*strip_1.piece), valid_interval(*strip_2.piece));
}

bool intersect(SOL_strip_result* results, const SOL_strip* strip_1, const SOL_strip* strip_2)
{
    strip_copies copies(*strip_1, *strip_2);
    SOL_strip& copy_1 = copies.first;
    SOL_strip& copy_2 = copies.second;
    const int n = std::max(copy_1.piece->vertex_count, copy_2.piece->vertex_count);
    // Distances and the clip polygons of a rational piece beside them.
    SOL_work_array<2 * SOL_local_vertices> buffer(2 * std::max(n, 1));

    if (copy_1.level >= coincidence_level && copy_2.level >= coincidence_level && strips_coincide(copy_1, copy_2)) {
        add_strip_result(results, copy_1, copy_2);
        return true;
    }
    if (copy_1.level >= level_limit || copy_2.level >= level_limit) return true;

    bool ok = true;
    bool progress_1 = true;
    bool progress_2 = true;
    int code = compare_strips(&copy_1, &copy_2, progress_1, progress_2);
    for (int pass = 0; code == 1 && pass < clip_pass_limit; ++pass) {
        if (!progress_1 && !progress_2) break;
        progress_1 = clip_by_strip(&ok, &copy_1, &copy_2, buffer.get());
        if (ok)
            progress_2 = clip_by_strip(&ok, &copy_2, &copy_1, buffer.get());
        else if (!progress_1)
            break;
        code = compare_strips(&copy_1, &copy_2, progress_1, progress_2);
    }
    if (!ok || code == 0) return ok;

    if (code == 1) {
        const bool split_first = copy_1.level < copy_2.level;
        SOL_strip earlier{};
        if (!split_strip(&earlier, split_first ? &copy_1 : &copy_2)) {
            add_strip_result(results, copy_1, copy_2);
            return ok;
        }
        ok = intersect(results, &copy_1, &copy_2);
        if (ok) ok = split_first ? intersect(results, &earlier, &copy_2) : intersect(results, &copy_1, &earlier);
        free_strip_piece(&earlier);
        return ok;
    }

    for (int pass = 0; (progress_1 || progress_2) && pass < clip_pass_limit; ++pass) {
        progress_1 = clip_by_strip(&ok, &copy_1, &copy_2, buffer.get());
        if (ok)
            progress_2 = clip_by_strip(&ok, &copy_2, &copy_1, buffer.get());
        else if (!progress_1)
            break;
    }
    if (ok) add_strip_result(results, copy_1, copy_2);
    return ok;
}

SOL_strip_result* new_result(interval interval_1, interval interval_2)
{
    auto* item = static_cast<SOL_strip_result*>(DS_alloc(sizeof(SOL_strip_result), current_frame, nullptr));
    item->interval_1 = interval_1;
    item->interval_2 = interval_2;
    return item;
}

void link_after(SOL_strip_result* at, SOL_strip_result* item)
{
    item->previous = at;
    item->next = at->next;
    if (at->next != nullptr) at->next->previous = item;
    at->next = item;
}

void unlink_and_free(SOL_strip_result* item)
{
    item->previous->next = item->next;
    if (item->next != nullptr) item->next->previous = item->previous;
    DS_free(item);
}

// Both intervals of `a` merge with those of `b` (null second intervals, as
// in a root list, always do): the unions into *m1, *m2.
bool merge_pair(interval* m1, interval* m2, const SOL_strip_result& a, interval i1, interval i2)
{
    *m1 = SOL__merge_intervals(a.interval_1, i1);
    if (interval_is_null(*m1)) return false;
    if (interval_is_null(a.interval_2) && interval_is_null(i2)) {
        *m2 = null_interval;
        return true;
    }
    *m2 = SOL__merge_intervals(a.interval_2, i2);
    return !interval_is_null(*m2);
}

// Absorbs into `grown` every other item of the list whose intervals merge
// with its own, until a full pass changes nothing.
void absorb(SOL_strip_result* head, SOL_strip_result* grown)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (SOL_strip_result* item = grown->next; item != nullptr;) {
            SOL_strip_result* next = item->next;
            interval m1, m2;
            if (merge_pair(&m1, &m2, *grown, item->interval_1, item->interval_2)) {
                grown->interval_1 = m1;
                grown->interval_2 = m2;
                unlink_and_free(item);
                changed = true;
            }
            item = next;
        }
        for (SOL_strip_result* item = grown->previous; item != nullptr && item != head;) {
            SOL_strip_result* previous = item->previous;
            interval m1, m2;
            if (merge_pair(&m1, &m2, *grown, item->interval_1, item->interval_2)) {
                grown->interval_1 = m1;
                grown->interval_2 = m2;
                unlink_and_free(item);
                changed = true;
            }
            item = previous;
        }
    }
}

// Orders the clip results of the two half-bands of a rational piece into
// one: empty when either is, or when they do not overlap.
int combine_clips(interval* range, int code_1, interval range_1, int code_2, interval range_2)
{
    *range = null_interval;
    if (code_1 == BGE_clip_empty || code_2 == BGE_clip_empty) return BGE_clip_empty;
    const double low = std::max(range_1.low, range_2.low);
    const double high = std::min(range_1.high, range_2.high);
    if (low > high + RES_relative * std::max(1.0, std::fabs(high))) return BGE_clip_empty;
    *range = {low, std::max(low, high)};
    const int start = ((code_1 | code_2) & BGE_clip_start) != 0 ? BGE_clip_start : 0;
    const int end = ((code_1 | code_2) & BGE_clip_end) != 0 ? BGE_clip_end : 0;
    return start | end;
}

}  // namespace

interval SOL__merge_intervals(interval a, interval b)
{
    const double eps = RES_angular();
    if ((a.low - eps < b.low && b.low < a.high + eps) || (b.low - eps < a.low && a.low < b.high + eps))
        return {std::min(a.low, b.low), std::max(a.high, b.high)};
    return null_interval;
}

void SOL__add_result(SOL_strip_result* head, interval interval_1, interval interval_2)
{
    SOL_strip_result* item = head->next;
    if (item == nullptr) {
        link_after(head, new_result(interval_1, interval_2));
        return;
    }
    for (;;) {
        interval m1, m2;
        if (merge_pair(&m1, &m2, *item, interval_1, interval_2)) {
            item->interval_1 = m1;
            item->interval_2 = m2;
            absorb(head, item);
            return;
        }
        if (interval_1.high < item->interval_1.high) {
            link_after(item->previous, new_result(interval_1, interval_2));
            return;
        }
        if (item->next == nullptr) {
            link_after(item, new_result(interval_1, interval_2));
            return;
        }
        item = item->next;
    }
}

int SOL__clip_distances(interval* range, bool* ok, const SOL_bspline_piece& piece, const double* distances,
                        double* work, interval band)
{
    const int degree = piece.knots.degree;
    const int n = piece.vertex_count;
    if (!piece.rational)
        return BGE_clip_to_band(range, ok, degree, n, piece.vertex_parameters, distances, band.low, band.high);

    // With weights w_i the curve's distance is sum B_i w_i d_i / sum B_i w_i,
    // so it lies in [lo, hi] where sum B_i w_i (d_i - hi) <= 0 and
    // sum B_i w_i (d_i - lo) >= 0: each numerator is clipped to its
    // half-band and the overlap kept.
    interval ranges[2] = {null_interval, null_interval};
    int codes[2] = {BGE_clip_none, BGE_clip_none};
    const double bounds[2] = {band.high, band.low};
    for (int side = 0; side < 2; ++side) {
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = piece.vertices[i * piece.stride + piece.stride - 1];
            work[i] = w * (distances[i] - bounds[side]);
            largest = std::max(largest, std::fabs(work[i]));
        }
        const double far = largest + 1.0;
        codes[side] = side == 0 ? BGE_clip_to_band(&ranges[0], ok, degree, n, piece.vertex_parameters, work, -far, 0.0)
                                : BGE_clip_to_band(&ranges[1], ok, degree, n, piece.vertex_parameters, work, 0.0, far);
        if (!*ok) return BGE_clip_none;
        if (codes[side] == BGE_clip_empty) break;
    }
    if (codes[0] == BGE_clip_empty) {
        *range = null_interval;
        return BGE_clip_empty;
    }
    return combine_clips(range, codes[0], ranges[0], codes[1], ranges[1]);
}

void SOL__split_point(double* x, int* knot, const SOL_bspline_piece& piece)
{
    const interval range = valid_interval(piece);
    const double middle = 0.5 * (range.low + range.high);
    const int span = BGE_knots_locate_span(&piece.knots, false, middle);
    const int first = BGE_knots_first_index(&piece.knots);
    const int last = BGE_knots_last_index(&piece.knots);
    if (span > first && span < last - 1) {
        *x = NULL_DOUBLE;
        *knot = span;
    } else {
        *x = middle;
        *knot = span;
    }
}

void SOL__copy_problem(SOL_strip* to, const SOL_strip* from)
{
    *to = *from;
    to->piece = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), current_frame, nullptr));
    SOL_bspline_piece_copy(to->piece, from->piece);
}

void SOL__free_problem(SOL_strip* strip)
{
    if (strip->piece == nullptr) return;
    SOL_bspline_piece_free(strip->piece);
    DS_free(strip->piece);
    strip->piece = nullptr;
}

bool SOL__split_problem(SOL_strip* new_strip, SOL_strip* strip)
{
    SOL_bspline_piece& piece = *strip->piece;
    const interval range = valid_interval(piece);
    if (range.high - range.low <= RES_angular()) return false;
    strip->level += 1;
    strip->cached = false;
    *new_strip = *strip;
    new_strip->direction = null_vector;
    new_strip->origin = null_vector;
    new_strip->across = null_interval;
    new_strip->along = null_interval;
    new_strip->piece = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), current_frame, nullptr));
    double x = 0.0;
    int knot = 0;
    SOL__split_point(&x, &knot, piece);
    SOL_bspline_piece_split(new_strip->piece, &piece, x, knot, 0);
    return true;
}

void SOL_free_strip_results(SOL_strip_result* head)
{
    for (SOL_strip_result* item = head->next; item != nullptr;) {
        SOL_strip_result* next = item->next;
        DS_free(item);
        item = next;
    }
    head->next = nullptr;
}

bool SOL_bspline_strip_dir_pt(SOL_strip* strip, vector* direction, vector* origin, interval* across,
                              interval* along)
{
    if (!strip->cached) {
        const SOL_bspline_piece& piece = *strip->piece;
        if (!dimension_supported(piece, "SOL_bspline_strip_dir_pt") || piece.vertex_count <= 0) return false;
        const vector first = SOL__vertex_point(piece, 0);
        vector unit = null_vector;
        bool found = false;
        for (int i = piece.vertex_count - 1; i >= 1 && !found; --i) {
            unit = MAT_normalise_scaled(SOL__vertex_point(piece, i) - first);
            found = unit.x != 0.0 || unit.y != 0.0 || unit.z != 0.0;
        }
        if (!found) return false;
        interval a, l;
        if (!strip_intervals(piece, unit, first, normal_of(*strip), &a, &l)) return false;
        strip->direction = unit;
        strip->origin = first;
        strip->across = a;
        strip->along = l;
        strip->cached = true;
    }
    *direction = strip->direction;
    *origin = strip->origin;
    *across = strip->across;
    *along = strip->along;
    return true;
}

bool SOL_bspline_intersect(SOL_strip_result* results, const SOL_strip* strip_1, const SOL_strip* strip_2)
{
    return intersect(results, strip_1, strip_2);
}

bool SOL_bspline_whole_overlap(const SOL_strip_result* results, interval interval_1, interval interval_2,
                               node* curve_1, node* curve_2)
{
    const SOL_strip_result* item = results->next;
    if (item == nullptr || item->next != nullptr) return false;
    const double eps = RES_angular();
    const auto reaches = [eps](interval held, interval range) {
        return !interval_is_null(held) && held.low <= range.low + eps && held.high >= range.high - eps;
    };
    if (!reaches(item->interval_1, interval_1) || !reaches(item->interval_2, interval_2)) return false;
    return curves_coincide(curve_1, interval_1, curve_2, interval_2);
}

NURBS_CURVE_s* SOL_extract_b_curve_piece(node* b_curve, double low, double high)
{
    const NURBS_CURVE_s* source = reinterpret_cast<B_CURVE_s*>(b_curve)->nurbs;
    if (source == nullptr) return nullptr;
    BGE_nurbs_curve_owner data(BGE_create_nurbs_curve((source->n_vertices + 2 * source->degree) * source->vertex_dim,
                                                      source->n_knots + 2));
    if (BCU_extract_interval(data.get(), source, low, high, true, nullptr, 0, 0) != 0) return nullptr;
    return data.release();
}

void SOL_bspline_piece_from_2d(const NURBS_CURVE_s* nurbs, double scale, SOL_bspline_piece* piece)
{
    const bool rational = nurbs->rational;
    const int stride = rational ? 3 : 2;
    const int n = nurbs->n_vertices;
    auto* copy = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * std::max(n * stride, 1),
                                               current_frame, nullptr));
    const double* from = nurbs->bspline_vertices->vertices;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < stride; ++c) copy[i * stride + c] = from[i * nurbs->vertex_dim + c];
    SOL_bspline_piece_init(piece, nullptr, rational, 2, nurbs->degree, nurbs->n_knots, nurbs->knots->knots,
                           nurbs->knot_mult->mult, n, copy, nurbs->periodic, scale, true);
    SOL_bspline_piece_clamp_ends(piece);
}
