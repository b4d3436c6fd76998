// Searches between two steps of the general curve/surface method:
// candidate parameters from a cubic model of the signed distance, the root
// search for the point of extreme distance, and the distance and slope
// callbacks of the one-variable root finder.
#include "kernel/intersect/ics_general.h"

#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <utility>

namespace {

// Magnitudes below RES_small become exactly zero, so rounding noise in one coordinate cannot give
// coincident points a tiny non-zero chord.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

double chord(const ICS_step& a, const ICS_step& b)
{
    const vector d = a.c.pvec - b.c.pvec;
    const double x = snapped(d.x), y = snapped(d.y), z = snapped(d.z);
    return std::sqrt(x * x + y * y + z * z);
}

// A null vector comes back unchanged instead of being divided by its zero length.
vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? (1.0 / l) * v : v;
}

// The parameter of a cached step (computed when null).
double parameter_of(ICS_step* step)
{
    if (step->c.curve == nullptr) return NULL_DOUBLE;
    // The computed parameter is stored in the step itself, so later calls on the same step reuse
    // it.
    if (step->c.t == NULL_DOUBLE) QCU_parameterise_cvec(&step->c, 1);
    return step->c.t;
}

double parameter_tolerance(const ICS_context* context) { return context->curve_parameter_scale; }

}  // namespace

// Returns 1 when distance, gradient and foot are all set, 0 when there is a distance but no
// gradient, and 3 when there is no distance. Callers therefore treat anything above 1 as failure.
int ICS__measure_step(ICS_step* step, ICS_context* context, bool want_gradient)
{
    // Clearing comes first so that a failed measurement cannot leave values from an earlier point.
    // The cosine goes too, because it depends on the gradient being replaced.
    step->distance = NULL_DOUBLE;
    step->gradient = null_vector;
    step->cosine = NULL_DOUBLE;
    const vector p = step->c.pvec;
    node* s = context->piece;
    // This branch stores the normal as the gradient whatever want_gradient says.
    if (context->pe_road || context->general_surface) {
        svec foot{};
        vector normal = null_vector;
        bool found = false;
        const double d = ICS__surface_distance(&foot, &normal, &found, s, p, context);
        if (!found || d == NULL_DOUBLE) return 3;
        step->distance = d;
        step->foot = foot;
        step->gradient = normal;
        return 1;
    }
    double value = NULL_DOUBLE;
    vector g = null_vector;
    int r;
    switch (context->piece_type) {
    case BLENDED_EDGE_nt:
        r = QSU_function(&value, want_gradient ? &g : nullptr, nullptr, s, p, want_gradient ? 1 : 0, NULL_DOUBLE);
        break;
    case BLEND_BOUND_nt: {
        svec foot{};
        const int b = ICS__blend_bound_distance(&foot, &value, want_gradient ? &g : nullptr, s, &step->c,
                                                want_gradient);
        if (b == 1) return 3;
        step->distance = value;
        if (b == 3) {
            step->gradient = g;
            step->foot = foot;
            return 1;
        }
        // Without a gradient there is no direction in which to project, so the point itself serves
        // as the foot.
        QCU_set_svec(&step->foot, s, p, NULL_DOUBLE, NULL_DOUBLE);
        return 0;
    }
    default: {
        char exact = 0;
        r = QSU_distance(&exact, &value, want_gradient ? &g : nullptr, nullptr, s, p, want_gradient ? 1 : 0,
                         NULL_DOUBLE);
    }
    }
    if (r < 0 || r > 2 || value == NULL_DOUBLE) return 3;
    step->distance = value;
    // When no gradient was requested g is still null, so a successful evaluation then returns 0,
    // not 1.
    if (r >= 1 && !vector_is_null(g)) {
        step->gradient = g;
        // The foot lies back along the unit gradient by the signed distance: p = (1, 1, 5), value
        // 2 and g = (0, 0, 3) give (1, 1, 3).
        QCU_set_svec(&step->foot, s, p - value * unit(g), NULL_DOUBLE, NULL_DOUBLE);
        return 1;
    }
    QCU_set_svec(&step->foot, s, p, NULL_DOUBLE, NULL_DOUBLE);
    return 0;
}

// Coefficients, highest power first, of the cubic on s = 0..1 with values f0, f1 and end slopes
// g0, g1. For values 0, 0 and slopes 1, 1 this gives 2, -3, 1, 0.
ICS_cubic ICS__hermite_cubic(double f0, double g0, double f1, double g1)
{
    return {2.0 * (f0 - f1) + g0 + g1, 3.0 * (f1 - f0) - 2.0 * g0 - g1, g0, f0};
}

// The second derivative 6as + 2b vanishes at s = -b / 3a. With a = 2 and b = -3 that is s = 0.5.
bool ICS__cubic_inflection(double* s, const ICS_cubic& cubic)
{
    // A cubic term this small would make the division meaningless. Writing the test negated also
    // rejects a NaN coefficient.
    if (!(std::fabs(3.0 * cubic.a) > RES_relative)) return false;
    *s = -cubic.b / (3.0 * cubic.a);
    return true;
}

bool ICS__inflection_between(double* parameter, ICS_step* a, ICS_step* b, ICS_context* context)
{
    if (a->distance == NULL_DOUBLE || b->distance == NULL_DOUBLE) return false;
    // A cosine not yet needed is null: it is taken from the step's tangent
    // and gradient now.
    double cosine_a = 0.0, cosine_b = 0.0;
    const bool known_a = ICS__step_cosine(&cosine_a, a), known_b = ICS__step_cosine(&cosine_b, b);
    if (!known_a || !known_b) return false;
    const interval range = ICS__parameter_interval(a, b, context);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    const double h = chord(*a, *b);
    // Each cosine is a slope per unit length, while the cubic runs over s = 0..1, so both are
    // scaled by the chord h.
    const ICS_cubic cubic = ICS__hermite_cubic(a->distance, h * cosine_a, b->distance, h * cosine_b);
    double s = 0.0;
    // A root outside 0..1 would extrapolate the model beyond the two steps. An accepted s maps
    // linearly to the curve: range 2 to 6 with s = 0.25 gives parameter 3.
    if (!ICS__cubic_inflection(&s, cubic) || s < 0.0 || s > 1.0) return false;
    *parameter = range.low + s * (range.high - range.low);
    return true;
}

// With a middle step each half gets its own cubic, so parameters must have room for two results.
// They are packed from index 0 even if only the second half yields one.
bool ICS__inflection_candidates(int* count, double* parameters, ICS_step* a, ICS_step* b, ICS_context* context,
                                ICS_step* middle)
{
    *count = 0;
    if (middle == nullptr) {
        if (ICS__inflection_between(&parameters[0], a, b, context)) *count = 1;
        return *count > 0;
    }
    ICS_step* pairs[2][2] = {{a, middle}, {middle, b}};
    for (auto& pair : pairs) {
        // A half no longer than the tolerance is too short to model usefully.
        if (chord(*pair[0], *pair[1]) <= context->tol) continue;
        if (ICS__inflection_between(&parameters[*count], pair[0], pair[1], context)) ++*count;
    }
    return *count > 0;
}

// Looks for a zero of the slope of distance along the curve between a and b. It works on copies of
// both steps, so the callback can reorder its cache without disturbing the caller's.
bool ICS__seek_extremum(int* status, ICS_step* step, ICS_step_class* code, ICS_step* a, ICS_step* b,
                        ICS_context* context)
{
    ICS_search search{};
    search.context = context;
    search.a = *a;
    search.b = *b;
    search.sign_a = ICS__side(a->distance, context->tol);
    search.sign_b = ICS__side(b->distance, context->tol);
    const interval range = ICS__parameter_interval(a, b, context);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    // The callback compares parameters exactly, so the cached ends must carry the very values
    // handed to the root finder to be recognised.
    search.a.c.t = range.low;
    search.b.c.t = range.high;
    double root = NULL_DOUBLE;
    *status = REL_two_point(&root, range.low, range.high, parameter_tolerance(context), 0.0, ICS__slope_callback,
                            nullptr, nullptr, true, &search);
    if (*status == 0 && root != NULL_DOUBLE) {
        if (context->piece_type == BLEND_BOUND_nt) {
            // The boundary's field is only distance-like, so the foot it
            // implies is an estimate: a step within `tol` is its own foot.
            *step = search.b;
            *code = ICS__step_class_of(step, context);
            if (step->distance != NULL_DOUBLE && std::fabs(step->distance) <= context->tol)
                QCU_set_svec(&step->foot, context->piece, step->c.pvec, NULL_DOUBLE, NULL_DOUBLE);
            return true;
        }
        if (!ICS__step_at(step, root, context)) return false;
        if (ICS__measure_step(step, context, true) > 1) return false;
        *code = ICS__step_class_of(step, context);
        return true;
    }
    // The slope callback ended the search early on reaching a side of the surface that neither end
    // had. That step is the latest one, held in search.b, and is returned as the result.
    if (search.status == 1) {
        *step = search.b;
        *code = ICS__step_class_of(step, context);
        return true;
    }
    return false;
}

// The search keeps the two latest steps, with b the most recent. Asking again for a swaps them to
// preserve that order.
int ICS__distance_callback(double* value, double t, void* data)
{
    auto* search = static_cast<ICS_search*>(data);
    if (t == parameter_of(&search->a) && search->a.distance != NULL_DOUBLE) {
        *value = search->a.distance;
        const ICS_step held = search->a;
        search->a = search->b;
        search->b = held;
        return 0;
    }
    if (t == parameter_of(&search->b) && search->b.distance != NULL_DOUBLE) {
        *value = search->b.distance;
        return 0;
    }
    ICS_step step{};
    if (!ICS__step_at(&step, t, search->context) || ICS__measure_step(&step, search->context, false) > 1) {
        search->status = 2;
        return 1;
    }
    *value = step.distance;
    search->a = search->b;
    search->b = step;
    return 0;
}

// The slope is gradient dot tangent, which is zero where the distance is extreme. A non-zero
// return goes with search->status: 1 for a new side reached, 2 for failure.
int ICS__slope_callback(double* value, double t, void* data)
{
    auto* search = static_cast<ICS_search*>(data);
    ICS_context* context = search->context;
    const auto slope_of = [](const ICS_step& s) {
        return vector_is_null(s.gradient) || vector_is_null(s.tangent) ? NULL_DOUBLE : dot(s.gradient, s.tangent);
    };
    // A cached step answers as in the distance callback: step A, once
    // asked for, becomes the most recent step.
    for (ICS_step* cached : {&search->a, &search->b}) {
        if (t == parameter_of(cached)) {
            const double slope = slope_of(*cached);
            // A cached step lacking a gradient or tangent is not used here; the point is evaluated
            // afresh below.
            if (slope != NULL_DOUBLE) {
                *value = slope;
                if (cached == &search->a) std::swap(search->a, search->b);
                return 0;
            }
        }
    }
    ICS_step step{};
    search->status = 0;
    *value = NULL_DOUBLE;
    if (!ICS__step_at(&step, t, context)) {
        search->status = 2;
        return 1;
    }
    const int r = ICS__measure_step(&step, context, true);
    if (r == 1) {
        *value = slope_of(step);
        if (*value == NULL_DOUBLE) search->status = 2;
    } else if (r == 0) {
        // With no gradient, a point within tolerance of the surface counts as failure, while one
        // farther away is reported as having zero slope.
        if (std::fabs(step.distance) <= context->tol) search->status = 2;
        else *value = 0.0;
    } else {
        search->status = 2;
    }
    if (search->status != 2 && step.distance != NULL_DOUBLE && std::fabs(step.distance) > context->tol) {
        const int sign = step.distance > 0.0 ? 1 : -1;
        // If both ends have sign 1 and the tolerance is 0.01, a distance of -0.3 sets status 1.
        if (sign != search->sign_a && sign != search->sign_b) search->status = 1;
    }
    // The cache is shifted even when stopping, since ICS__seek_extremum reads the stopping step
    // from search.b.
    search->a = search->b;
    search->b = step;
    return search->status != 0 ? 1 : 0;
}
