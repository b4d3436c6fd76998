// Boxed curves: the piece of a curve that lies in a model-space box around a
// given point of it, handed back as a bounded curve. Unbounded and closed
// curves are made finite this way (usually against the model's box or the
// size box) before they are intersected, faceted or measured.
//
// Lines are clipped slab by slab, circles and ellipses cut where they cross
// the box's face planes; every other kind is marched from the reference
// point until it leaves the box, once against and once along its parameter.
// With the extend flag an intersection curve is first extended out to the
// box; when that changed it, the piece is the curve between its limits.
//
// Invariants:
// - Both outputs are nulled first; the closed forms fill the end of lower
//   parameter first and the two are exchanged for a curve of sense '-', so
//   that the piece always runs in the curve's own direction.
// - A march against the parameter direction flips the curve's sense; the
//   sense is put back on every way out, an unwinding failure included.
#include "kernel/geometry/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BOXED_CURVE";

// Crossings of a circle or an ellipse with the six face planes: two per
// plane at most.
constexpr int max_candidates = 12;

// The curve's sense field; every curve node carries one.
char& sense_of(node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return *(reinterpret_cast<char*>(curve) + offset);
}

// The sense of any node, '+' for one without a sense field.
char sense_or_plus(const node* n)
{
    const int offset = DS_field_offset(DS_node_type(n), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(n) + offset);
}

double length(vector v) { return std::sqrt(dot(v, v)); }

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within_linear(vector p, vector q)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

double component(vector v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

const interval& side(const box& b, int axis) { return axis == 0 ? b.x : axis == 1 ? b.y : b.z; }

vector model_axis(int axis) { return {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0}; }

void set_null(cvec* c) { *c = {nullptr, null_vector, NULL_DOUBLE}; }

// Turns the curve's sense for the length of one march and puts it back
// however the march ends.
class sense_flip {
public:
    explicit sense_flip(node* curve) : sense_(sense_of(curve)), saved_(sense_)
    {
        GDS_flip_sense(curve);
    }
    ~sense_flip() { sense_ = saved_; }
    sense_flip(const sense_flip&) = delete;
    sense_flip& operator=(const sense_flip&) = delete;

private:
    char& sense_;
    char saved_;
};

}  // namespace

// ------------------------------------------------------------------ lines

// Slab clipping of the line R + t D against the box grown by a margin of
// 5 x `RES_linear`; each end is then pulled back by that margin where its
// crossing direction is steep enough to make it meaningful.
static int CNS__boxed_line(cvec* low, cvec* high, node* curve, const box& b)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const vector R = line->pvec;
    const vector D = line->direction;
    const double linear = RES_linear();
    const double margin = 5.0 * linear;
    double entry = -std::numeric_limits<double>::infinity();
    double exit = std::numeric_limits<double>::infinity();
    int entry_axis = -1, exit_axis = -1;
    for (int i = 0; i < 3; ++i) {
        const double d = component(D, i), r = component(R, i);
        const interval& bounds = side(b, i);
        if (std::fabs(d) > RES_angular()) {
            const double t1 = (bounds.high + margin - r) / d;
            const double t2 = (bounds.low - margin - r) / d;
            if (std::fmin(t1, t2) > entry) {
                entry = std::fmin(t1, t2);
                entry_axis = i;
            }
            if (std::fmax(t1, t2) < exit) {
                exit = std::fmax(t1, t2);
                exit_axis = i;
            }
        } else if (r <= bounds.low - linear || r >= bounds.high + linear) {
            return CNS_boxed_missed;
        }
    }
    // A direction with no usable component (a damaged line) crosses no slab.
    if (entry_axis < 0 || exit_axis < 0) return CNS_boxed_failed;

    const double entry_d = std::fabs(component(D, entry_axis));
    const double exit_d = std::fabs(component(D, exit_axis));
    const double start = entry_d > 0.001 ? entry + margin / entry_d : entry;
    const double end = exit_d > 0.001 ? exit - margin / exit_d : exit;
    int result = CNS_boxed_collapsed;
    if (std::fabs(end - start) > linear) {
        if (start > end) return CNS_boxed_missed;
        result = CNS_boxed_found;
    }
    QCU_set_cvec(low, curve, R + start * D, start);
    QCU_set_cvec(high, curve, R + end * D, end);
    return result;
}

// ------------------------------------------------------------------ crossings

// Picks, among the crossings of a closed conic with the box faces, the two
// that bound the piece holding the reference: the start is the last
// crossing at or below the reference parameter (wrapping round to the last
// of all), the end the first above it (wrapping to the first of all). A
// crossing at the reference point itself takes part only through the
// faces it lies on: heading into the box there makes it the start, heading
// out the end.
static void CNS__choose_box_crossings(int* start_index, int* end_index, int count, const cvec* candidates,
                                      const box& b, const cvec* reference)
{
    const double tr = reference->t;
    int reference_index = -1;
    int below = -1, above = -1, highest = -1, lowest = -1;
    for (int i = 0; i < count; ++i) {
        if (within_linear(candidates[i].pvec, reference->pvec)) {
            reference_index = i;
            continue;
        }
        const double t = candidates[i].t;
        if (t <= tr) {
            if (below < 0 || t > candidates[below].t) below = i;
        } else if (above < 0 || t < candidates[above].t) {
            above = i;
        }
        if (highest < 0 || t > candidates[highest].t) highest = i;
        if (lowest < 0 || t < candidates[lowest].t) lowest = i;
    }
    *start_index = below >= 0 ? below : highest >= 0 ? highest : 0;
    *end_index = above >= 0 ? above : lowest >= 0 ? lowest : 0;
    if (reference_index < 0) return;

    // The tangent in the direction of increasing parameter.
    cvec at = *reference;
    vector tangent = null_vector;
    QCU_tangent(&tangent, &at);
    if (vector_is_null(tangent)) return;
    if (sense_or_plus(reference->curve) == '-') tangent = -tangent;
    const double linear = RES_linear(), angular = RES_angular();
    for (int i = 0; i < 3; ++i) {
        const double p = component(reference->pvec, i), d = component(tangent, i);
        const interval& bounds = side(b, i);
        // On the low face inwards is +d, on the high face -d.
        for (const auto& [bound, inwards] : {std::pair{bounds.low, d}, std::pair{bounds.high, -d}}) {
            if (std::fabs(snapped(p - bound)) > linear) continue;
            if (inwards > angular) *start_index = reference_index;
            else if (inwards < -angular) *end_index = reference_index;
        }
    }
}

// Ends the piece of a closed conic from its candidate crossings; without
// any the whole curve lies in the box.
static int finish_from_crossings(cvec* low, cvec* high, int count, const cvec* candidates, const box& b,
                                 const cvec* reference)
{
    if (count == 0) {
        *low = *reference;
        *high = *reference;
        return CNS_boxed_found;
    }
    int start = 0, end = 0;
    CNS__choose_box_crossings(&start, &end, count, candidates, b, reference);
    *low = candidates[start];
    *high = candidates[end];
    return start == end ? CNS_boxed_collapsed : CNS_boxed_found;
}

// ------------------------------------------------------------------ circles

static int CNS__boxed_circle(cvec* low, cvec* high, node* curve, const box& b, const cvec* reference)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    cvec ref = *reference;
    QCU_parameterise_cvec(&ref, 0);
    const vector C = circle->centre, N = circle->normal;
    const double r = circle->radius;
    const double linear = RES_linear();
    cvec candidates[max_candidates];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const vector chord = cross(model_axis(i), N);
        if (length(chord) <= RES_angular()) continue;
        const vector u = MAT_normalise(chord);
        const vector w = MAT_normalise(cross(u, N));
        const double wi = component(w, i);
        const interval& bounds = side(b, i);
        for (const double bound : {bounds.low, bounds.high}) {
            const double B = (bound - component(C, i)) / wi;
            if (std::fabs(wi) * (r - std::fabs(B)) <= linear) continue;
            const double K = std::sqrt(r * r - B * B);
            for (const double k : {-K, K}) {
                const vector p = C + B * w + k * u;
                if (!COI_pvec_in_box(p, b, NULL_DOUBLE)) continue;
                cvec& c = candidates[count];
                QCU_set_cvec(&c, curve, p, NULL_DOUBLE);
                QCU_parameterise_cvec(&c, 0);
                ++count;
            }
        }
    }
    return finish_from_crossings(low, high, count, candidates, b, &ref);
}

// ------------------------------------------------------------------ ellipses

// The point at theta is C + a cos(theta) X + b sin(theta) Y; with
// q = tan(theta / 2) its crossing with the plane x_i = p is the quadratic
// alpha q^2 + beta q + gamma = 0.
static int CNS__boxed_ellipse(cvec* low, cvec* high, node* curve, const box& b, const cvec* reference)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    cvec ref = *reference;
    QCU_parameterise_cvec(&ref, 0);
    const vector C = ellipse->centre, N = ellipse->normal, X = ellipse->x_axis;
    const vector Y = cross(N, X);
    const double a = ellipse->major_radius, minor = ellipse->minor_radius;
    const double linear = RES_linear();
    constexpr double two_pi = 2.0 * std::numbers::pi;
    cvec candidates[max_candidates];
    int count = 0;
    auto add_crossing = [&](double theta) {
        theta = std::fmod(theta, two_pi);
        if (theta < 0.0) theta += two_pi;
        if (theta >= two_pi) theta = 0.0;
        cvec c{};
        const int evaluated = QCU_cvec_at_parm(&c, nullptr, 0, theta, curve);
        if (evaluated < 0 || evaluated > 2) return;
        if (!COI_pvec_in_box(c.pvec, b, NULL_DOUBLE)) return;
        candidates[count++] = c;
    };
    for (int i = 0; i < 3; ++i) {
        if (length(cross(model_axis(i), N)) <= RES_angular()) continue;
        const interval& bounds = side(b, i);
        for (const double p : {bounds.low, bounds.high}) {
            const double ci = component(C, i);
            const double alpha = ci - a * component(X, i) - p;
            const double beta = 2.0 * minor * component(Y, i);
            const double gamma = ci + a * component(X, i) - p;
            if (std::fabs(alpha) <= linear && std::fabs(gamma) <= linear) {
                add_crossing(0.0);
                add_crossing(std::numbers::pi);
                continue;
            }
            if (beta * beta - 4.0 * alpha * gamma <= 8.0 * linear * std::fabs(ci - p)) continue;
            if (std::fabs(alpha) > linear) {
                double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
                const int found = MAT_quadratic_roots(roots, alpha, beta, gamma);
                if (found != MAT_two_roots && found != MAT_linear_root) continue;
                for (const double q : roots)
                    if (q != NULL_DOUBLE) add_crossing(2.0 * std::atan(q));
            } else {
                // The q^2 term vanishes: one root has gone to infinity.
                add_crossing(std::numbers::pi);
                add_crossing(2.0 * std::atan(-gamma / beta));
            }
        }
    }
    return finish_from_crossings(low, high, count, candidates, b, &ref);
}

// ------------------------------------------------------------------ marching

namespace {

struct box_march {
    box b;
    cvec* out;
};

}  // namespace

// Lets the march go on while its points lie in the box; the first point
// outside becomes the output and ends the march.
static int CNS__box_march_stop(MAR_controls*, MAR_step** ring, void* user_data)
{
    auto* march = static_cast<box_march*>(user_data);
    const cvec* marched = ring[0]->cvec;
    if (COI_pvec_in_box(marched->pvec, march->b, NULL_DOUBLE)) return MAR_accept;
    *march->out = *marched;
    return MAR_stop;
}

// Marches from the reference towards the limit, against the parameter
// direction when `backwards`, leaving in `out` the first point outside the
// box (the limit when the march never leaves it). Returns the march status.
static int march_out_of_box(cvec* out, node* curve, const cvec* reference, cvec limit, bool backwards,
                            const box& b)
{
    const double length = 0.2 * ((b.x.high - b.x.low) + (b.y.high - b.y.low) + (b.z.high - b.z.low));
    MAR_controls controls{0.0, 0.0, length, 0, 0};
    constexpr MAR_step_request request{0, 0, 0, {0, 0}, 0, 0, 0, 0};
    *out = limit;
    box_march march{b, out};
    cvec from = *reference;
    MAR_result result{};
    const bool flip = (sense_of(curve) == '+') == backwards;
    if (flip) {
        sense_flip flipped(curve);
        MAR_control(&result, &from, &limit, &controls, nullptr, &request, CNS__box_march_stop, &march);
    } else {
        MAR_control(&result, &from, &limit, &controls, nullptr, &request, CNS__box_march_stop, &march);
    }
    return result.status;
}

static int CNS__boxed_general(cvec* low, cvec* high, node* curve, const box& b, const cvec* reference)
{
    const bool periodic = QCU_classify_curve(curve) == QCU_periodic;
    cvec low_limit = *reference, high_limit = *reference;
    bool march_low = true, march_high = true;
    if (!periodic) {
        cvec first{}, last{};
        CNS_bound_whole_curve(&first, &last, curve);
        const bool reversed = sense_or_plus(curve) == '-';
        low_limit = reversed ? last : first;
        high_limit = reversed ? first : last;
        march_low = !within_linear(reference->pvec, low_limit.pvec);
        march_high = !within_linear(reference->pvec, high_limit.pvec);
    }
    *low = low_limit;
    *high = high_limit;
    if (march_low) {
        const int status = march_out_of_box(low, curve, reference, low_limit, true, b);
        if (status == MAR_failure) return CNS_boxed_failed;
        // Once round a closed curve without leaving the box: it is all in.
        if (periodic && status == MAR_stopped_at_end) return CNS_boxed_found;
    }
    if (march_high) {
        const int status = march_out_of_box(high, curve, reference, high_limit, false, b);
        if (status == MAR_failure) return CNS_boxed_failed;
    }
    return CNS_boxed_found;
}

// An intersection curve extended to the box: the piece runs from its
// start limit's point to its end limit's (null parameters). False when the
// curve did not change or has no limits to run between.
static bool boxed_by_extension(cvec* low, cvec* high, INTERSECTION_s* curve, const box& b)
{
    const int extended = MAR_extend_intersection(curve, b, 0, 0, nullptr, nullptr);
    if (extended < 1 || extended > 6) return false;
    LIMIT_s* ends[2] = {curve->start, curve->end};
    for (LIMIT_s* limit : ends)
        if (limit == nullptr || DS_variable_length(limit) < 1) return false;
    node* as_node = reinterpret_cast<node*>(curve);
    QCU_set_cvec(low, as_node, GDS_hvecs(curve->start->hvec)[0].pvec, NULL_DOUBLE);
    QCU_set_cvec(high, as_node, GDS_hvecs(curve->end->hvec)[0].pvec, NULL_DOUBLE);
    return true;
}

// ------------------------------------------------------------------ entry

int CNS_boxed_curve(CNS_boxed_curve_t args)
{
    set_null(args.start);
    set_null(args.end);
    node* curve = args.curve;
    const bool reversed = sense_or_plus(curve) == '-';
    cvec* low = reversed ? args.end : args.start;
    cvec* high = reversed ? args.start : args.end;
    const int type = DS_node_type(curve);
    if (type != LINE_nt) {
        if (args.reference == nullptr || !COI_pvec_in_box(args.reference->pvec, args.b, NULL_DOUBLE))
            return CNS_boxed_reference_outside;
    }
    // The reference as a point of this curve.
    cvec reference{};
    if (args.reference != nullptr) {
        reference = *args.reference;
        reference.curve = curve;
    }
    switch (type) {
    case LINE_nt: return CNS__boxed_line(low, high, curve, args.b);
    case CIRCLE_nt: return CNS__boxed_circle(low, high, curve, args.b, &reference);
    case ELLIPSE_nt: return CNS__boxed_ellipse(low, high, curve, args.b, &reference);
    case INTERSECTION_nt:
        if (args.extend && boxed_by_extension(low, high, reinterpret_cast<INTERSECTION_s*>(curve), args.b))
            return CNS_boxed_found;
        // Not extended: the curve is boxed as it stands.
        [[fallthrough]];
    case PARACURVE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: return CNS__boxed_general(low, high, curve, args.b, &reference);
    default:
        ERR_report(module_name, file_label, "CNS_boxed_curve", ERR_mild_internal, 0,
                   "CNS_boxed_curve given unknown curve");
        return CNS_boxed_failed;
    }
}
