// Derivative bounds over parameter boxes: for a first derivative P_u or P_v
// of a surface over a box of its parameters, an interval holding its length
// and a circular cone holding its directions.
//
// Analytic kinds are bounded in closed form, swept and spun surfaces from
// the tangent cones of their section or profile (swept about the spin axis
// where they turn), B-surfaces from the control net of the piece over the
// box, or of the knot spans holding it.
//
// Cone conventions: cosine 1 is the axis alone, cosine -1 with an axis
// every direction, a null axis with cosine -1 no information, a null
// cosine an unset cone.
//
// Invariants:
// - A derivative no longer than `RES_linear` never becomes an axis: it
//   tells nothing of the direction.
// - The whole-surface cosine of a B-surface is cached in its SURFACE_DATA,
//   logged for rollback before it is written.
// - A region record made here is freed on every way out; a caller's record
//   keeps its extraction for the next box.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_DERIVATIVE_BOUND";
constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2.0 * std::numbers::pi;

// A null node gets 0 instead of being read, so the dispatcher can switch on the type before it has
// tested the pointer.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// Components below 1e-18 count as 0.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

const direction_cone no_information{null_vector, -1.0};

// Callers may pass null for either output they don't want, so results go through this helper and
// set_length unless the pointer has already been tested.
void set_cone(direction_cone* cone, const direction_cone& value)
{
    if (cone != nullptr) *cone = value;
}

void set_length(interval* magnitude, interval value)
{
    if (magnitude != nullptr) *magnitude = value;
}

// Keeps the bounding frame of a region record made for one call.
class local_region {
public:
    explicit local_region(QSU_region* given) : region_(given)
    {
        // With no record given, region_ points at the member own_. The destructor compares that
        // address to decide whether the record is its own to free.
        if (region_ == nullptr) region_ = QSU_init_region(&own_);
    }
    ~local_region()
    {
        if (region_ == &own_) QSU_free_region(&own_);
    }
    // A copy would hold a region_ pointing into the other object's own_, and its destructor would
    // then miss its own record, so copying is ruled out.
    local_region(const local_region&) = delete;
    local_region& operator=(const local_region&) = delete;
    QSU_region* get() const { return region_; }

private:
    QSU_region own_{};
    QSU_region* region_;
};

// The derivative of orders (n_u, n_v) at (u, v) into `out`: the evaluator's
// status (0 good, 1 null parameters, 2 degraded, 3 failed).
int derivative_at(vector* out, node* surface, int n_u, int n_v, double u, double v)
{
    // The evaluator fills (n_u + 1) * (n_v + 1) entries and the wanted derivative is the last.
    // Orders (1, 0) need 2 entries and read index 1; orders (1, 1) need 4 and read index 3. First
    // derivatives therefore stay on the stack, and only higher orders pay for a heap vector.
    constexpr int local_entries = 4;
    const int entries = (n_u + 1) * (n_v + 1);
    svec at{};
    if (entries <= local_entries) {
        vector d[local_entries];
        // The last entry is copied out whatever the status, so a caller has to look at the status
        // before it uses the vector.
        const int status = QSU_svec_at_parms(&at, d, n_u, n_v, u, v, surface, false, false);
        *out = d[entries - 1];
        return status;
    }
    std::vector<vector> d(static_cast<std::size_t>(entries));
    const int status = QSU_svec_at_parms(&at, d.data(), n_u, n_v, u, v, surface, false, false);
    *out = d[static_cast<std::size_t>(entries) - 1];
    return status;
}

// The unit derivative of the orders at (u, v), or false.
bool unit_derivative_at(vector* out, node* surface, int n_u, int n_v, double u, double v)
{
    vector d{};
    // Any status but 0 is refused here, degraded results included, while single_point_bound
    // accepts status 2. On false the output is left untouched.
    if (derivative_at(&d, surface, n_u, n_v, u, v) != 0 || vector_is_null(d)) return false;
    d = snapped(d);
    if (length_of(d) <= RES_linear()) return false;
    *out = MAT_normalise_scaled(d);
    return true;
}

// The cone of a circle's tangent over the angles [low, high] about unit
// `axis` with zero angle along `x_axis`.
direction_cone circle_tangent_cone(vector axis, vector x_axis, double low, double high)
{
    // The tangent at angle t is cos(t) * y - sin(t) * x, so the tangents over the range fan out by
    // h to each side of the one at the middle angle m. For 0 to pi/2, m and h are pi/4, and both
    // the components of the axis and the cosine have size 0.707. A full turn gives h = pi and
    // cosine -1. The range must ascend and span at most one turn, since the cosine rises again
    // past h = pi.
    const double h = 0.5 * (high - low), m = low + h;
    const vector y_axis = cross(axis, x_axis);
    return {std::cos(m) * y_axis - std::sin(m) * x_axis, std::cos(h)};
}

// ------------------------------------------------------------------- cylinder and cone

void cylinder_u_cone(direction_cone* cone, node* surface, interval u)
{
    if (u.low == NULL_DOUBLE) {
        set_cone(cone, no_information);
        return;
    }
    double mid = 0.5 * (u.low + u.high), width = u.high - u.low;
    // A range that doesn't ascend is taken to run through the seam. From 3pi/2 to pi/2 the raw
    // middle is pi and the raw width -pi; the corrections give 2pi and pi, hence a cone of cosine
    // 0. Equal ends come out as a full turn with cosine -1.
    if (u.high <= u.low) {
        mid += pi;
        width += two_pi;
    }
    vector d{};
    // The u tangent of a cylinder doesn't change along its axis, so v = 0 serves for every v.
    if (!unit_derivative_at(&d, surface, 1, 0, mid, 0.0)) {
        set_cone(cone, no_information);
        return;
    }
    set_cone(cone, {d, std::cos(0.5 * width)});
}

}  // namespace

// P_u turns with u and grows with the radius at v; P_v runs along the generators and has one
// length everywhere. One null end in either range is enough to give up both results, as are orders
// other than a first derivative.
static void cone_deriv_bound(interval* magnitude, direction_cone* cone, node* surface, int u_order, int v_order, double u_low,
                      double u_high, double v_low, double v_high)
{
    const auto* c = reinterpret_cast<const CONE_s*>(surface);
    if (u_low == NULL_DOUBLE || u_high == NULL_DOUBLE || v_low == NULL_DOUBLE || v_high == NULL_DOUBLE ||
        !((u_order == 1 && v_order == 0) || (u_order == 0 && v_order == 1))) {
        set_length(magnitude, null_interval);
        set_cone(cone, no_information);
        return;
    }
    const double t = c->sin_half_angle / c->cos_half_angle;
    if (u_order == 1) {
        // The radius at height v is radius + v * t, and |P_u| equals it. Being linear in v, it
        // takes its extremes at the ends of the range, but a negative t makes it shrink upwards,
        // hence the min and max. Radius 2 with t = -0.5 over v from 0 to 2 gives 2 and 1, stored
        // as [1, 2].
        const double a = v_low * t + c->radius, b = v_high * t + c->radius;
        set_length(magnitude, {std::min(a, b), std::max(a, b)});
        if (cone == nullptr) return;
        vector d{};
        // The direction is sampled on the circle at v = 1. If that circle is too small to give a
        // usable tangent, the length set above stands and only the cone is given up.
        if (!unit_derivative_at(&d, surface, 1, 0, 0.5 * (u_low + u_high), 1.0)) {
            *cone = no_information;
            return;
        }
        *cone = {d, std::cos(0.5 * (u_high - u_low))};
        return;
    }
    // P_v is the unit axis plus t times a unit radial vector, so its length is sqrt(1 + t * t) at
    // every point: 1.414 for a half angle of 45 degrees, where t = 1.
    const double length = std::sqrt(t * t + 1.0);
    set_length(magnitude, {length, length});
    if (cone == nullptr) return;
    // Every generator makes the half angle with the axis, so this cone holds for any u range. It
    // is the answer when the tighter one below can't be had.
    const direction_cone generators{c->axis, c->cos_half_angle};
    vector first{}, second{};
    // Up to half a turn, the generators between the two ends lie inside the smallest cone holding
    // the ends, so two samples are enough. Past half a turn that cone would hold the other arc
    // instead.
    if (std::fabs(u_high - u_low) > pi || !unit_derivative_at(&first, surface, 0, 1, u_low, 1.0) ||
        !unit_derivative_at(&second, surface, 0, 1, u_high, 1.0)) {
        *cone = generators;
        return;
    }
    // Starting from the first generator alone, the second one widens the cone. With a half angle
    // of 45 degrees and a u span of pi the two are 90 degrees apart, and the result is centred
    // between them with cosine 0.707.
    direction_cone result{first, 1.0};
    cone_add_direction(&result, second);
    *cone = result;
}

// ------------------------------------------------------------------- axial sweep

static direction_cone axial_sweep(direction_cone cone, vector a, double low, double high)
{
    const double span = high - low, mid = 0.5 * (low + high);
    const double C = dot(cone.axis, a);
    const double alpha = AGA_acos(cone.cosine);
    // The narrow case centres the result on the bisector of the axis's two end positions. Near
    // half a turn that bisector shrinks to C * a, which is null for an axis perpendicular to `a`
    // and can't be normalised, so wider spans centre on `a` itself.
    if (span < pi - RES_angular()) {
        // psi is the angle between the cone's axis at the start and at the end of the turn. For an
        // axis perpendicular to `a` (C = 0) and a span of pi/2, psi is pi/2, and a cone with alpha
        // = 0 grows to a half angle of pi/4.
        const double psi = AGA_acos(C * C + std::cos(span) * (1.0 - C * C));
        // w2 is the part of the cone's axis perpendicular to `a`, and w1 is w2 turned a quarter
        // about `a`. The turned axis is then C * a + cos(t) * w2 + sin(t) * w1.
        const vector w1 = cross(a, cone.axis), w2 = cross(w1, a);
        const vector axis =
            MAT_normalise(C * a + std::cos(0.5 * span) * (std::cos(mid) * w2 + std::sin(mid) * w1));
        return {axis, std::cos(std::min(pi, alpha + 0.5 * psi))};
    }
    // The turning axis keeps its angle to `a`, so the nearer of `a` and -a becomes the centre.
    // With C = -0.5 and alpha = 0.2 the centre is -a, the half angle 1.047 + 0.2 and the cosine
    // about 0.318. The cap at pi stops the cosine from rising again.
    const double cosine = std::cos(std::min(pi, AGA_acos(std::fabs(C)) + alpha));
    return {C > 0.0 ? a : -1.0 * a, cosine};
}

namespace {

// Sweeps a cone with information about `axis`; leaves no information as it
// is.
void sweep_about(direction_cone* cone, vector axis, double low, double high)
{
    if (cone == nullptr || vector_is_null(cone->axis) || cone->cosine == NULL_DOUBLE) return;
    *cone = axial_sweep(*cone, axis, low, high);
}

}  // namespace

// Serves spheres and tori alike, since both are a circle turned about the axis; the node type
// picks where the radii are read from. The length bounds hold for the whole surface and aren't
// tightened to the v range.
static void sphere_deriv_bound(interval* magnitude, direction_cone* cone, node* surface, int u_order, int v_order,
                        double u_low, double u_high, double v_low, double v_high)
{
    const bool is_sphere = type_of(surface) == SPHERE_nt;
    vector axis{}, x_axis{};
    interval pu{}, pv{};
    if (is_sphere) {
        const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
        axis = s->axis;
        x_axis = s->x_axis;
        pu = {0.0, s->radius};
        pv = {s->radius, s->radius};
    } else {
        const auto* s = reinterpret_cast<const TORUS_s*>(surface);
        axis = s->axis;
        x_axis = s->x_axis;
        // The radius of the circle at v runs between major - minor and major + minor. Radii 5 and
        // 2 give [3, 7]; with 1 and 2 the difference is negative and the lower end is held at 0.
        pu = {std::max(0.0, s->major_radius - s->minor_radius), s->major_radius + s->minor_radius};
        pv = {s->minor_radius, s->minor_radius};
    }
    if (u_low == NULL_DOUBLE || u_high == NULL_DOUBLE || v_low == NULL_DOUBLE || v_high == NULL_DOUBLE ||
        !((u_order == 1 && v_order == 0) || (u_order == 0 && v_order == 1))) {
        set_length(magnitude, null_interval);
        set_cone(cone, no_information);
        return;
    }
    if (u_order == 1) {
        set_length(magnitude, pu);
        set_cone(cone, circle_tangent_cone(axis, x_axis, u_low, u_high));
        return;
    }
    set_length(magnitude, pv);
    if (cone == nullptr) return;
    *cone = no_information;
    cvec start{}, end{};
    bounded_curve meridian{};
    const DS_temp_scope frame;
    // The meridian is taken at u = 0, so P_v at any u is its tangent turned by exactly u about the
    // axis. That is why the u range can be handed to axial_sweep as the turning angles without an
    // offset.
    if (QCS_parameter_curve(&meridian, surface, 0, 0.0, v_low, v_high, DS_temporary, &start, &end) != 0) return;
    const interval range = QCU_parameterise_b_curve(&start, &end);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return;
    interval curve_length{};
    direction_cone tangent = no_information;
    if (QCU_reg_derivative_bound(&curve_length, &tangent, start.curve, 1, range.low, range.high, false, nullptr) != 0)
        return;
    if (vector_is_null(tangent.axis) || tangent.cosine == NULL_DOUBLE) return;
    *cone = axial_sweep(tangent, axis, u_low, u_high);
}

static void torus_deriv_bound(interval* magnitude, direction_cone* cone, node* surface, int u_order, int v_order,
                       double u_low, double u_high, double v_low, double v_high)
{
    // The shared routine tells a torus from a sphere by the node type, so nothing needs
    // translating here.
    sphere_deriv_bound(magnitude, cone, surface, u_order, v_order, u_low, u_high, v_low, v_high);
}

// ------------------------------------------------------------------- spun surfaces

namespace {

// The profile interval of a spun surface: the given one, or the profile's
// natural interval replaced end by end by the surface's parameters.
interval spun_profile_interval(const SPUN_SURF_s* spun, interval u, bool swap_reversed)
{
    // Both ends must be given. If just one is null the other is dropped too, and the interval is
    // rebuilt from the profile and the surface's own parameters.
    if (u.low != NULL_DOUBLE && u.high != NULL_DOUBLE) return u;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spun->profile);
    interval r = space.range;
    if (spun->start_param != NULL_DOUBLE) r.low = spun->start_param;
    if (spun->end_param != NULL_DOUBLE) r.high = spun->end_param;
    if (swap_reversed && r.high < r.low) {
        const char sense = reinterpret_cast<const LINE_s*>(spun->profile)->sense;
        if (sense == '-') std::swap(r.low, r.high);
    }
    return r;
}

}  // namespace

static int spun_u_deriv_bound(interval* magnitude, direction_cone* cone, node* surface, int u_order, int v_order,
                       double u_low, double u_high, double v_low, double v_high)
{
    (void)u_order;
    (void)v_order;
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    // P_u is the profile's tangent turned by v about the spin axis, so the curve's cone over u is
    // found first and then swept through the v range. A missing v end means a full turn.
    const interval u = spun_profile_interval(spun, {u_low, u_high}, true);
    interval v{v_low, v_high};
    if (v.low == NULL_DOUBLE || v.high == NULL_DOUBLE) v = {0.0, two_pi};
    direction_cone tangent = no_information;
    const int status = QCU_reg_derivative_bound(nullptr, &tangent, spun->profile, 1, u.low, u.high, false, nullptr);
    if (status >= 2) return 2;
    if (cone != nullptr) {
        *cone = tangent;
        sweep_about(cone, spun->axis, v.low, v.high);
    }
    // The length isn't worked out from the profile; callers get a fixed range from 0 to the size
    // limit. Status 1 of the curve bound is passed on, while status 2 or more returns before any
    // output is written.
    set_length(magnitude, {0.0, RES_size()});
    return status == 1 ? 1 : 0;
}

static int spun_v_deriv_bound(interval* magnitude, direction_cone* cone, node* surface, int u_order, int v_order,
                       double u_low, double u_high, double v_low, double v_high)
{
    (void)u_order;
    (void)v_order;
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    set_length(magnitude, {0.0, RES_size()});
    if (v_low == NULL_DOUBLE) {
        set_cone(cone, no_information);
        return cone != nullptr ? 0 : 2;
    }
    if (cone == nullptr) return 0;
    // With an x axis recorded, the directions of P_v follow from the v angles alone. Without one
    // the zero angle is unknown, and it has to be recovered by sampling the derivative along the
    // profile.
    if (CNS_spun_has_x_axis(spun)) {
        *cone = circle_tangent_cone(spun->axis, spun->x_axis, v_low, v_high);
        return 0;
    }
    // The samples step from u.low to u.high whichever is larger, so a descending interval needs no
    // swap here.
    const interval u = spun_profile_interval(spun, {u_low, u_high}, false);
    // A profile interval shorter than 60 linear tolerances is sampled at its ends only. Otherwise
    // six samples include both ends: 0, 2, 4, 6, 8 and 10 for an interval from 0 to 10.
    const int n = std::fabs(u.high - u.low) >= 60.0 * RES_linear() ? 6 : 2;
    bool have_reference = false;
    vector r0{}, q{}, p{};
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = u.low + i * (u.high - u.low) / (n - 1);
        vector d{};
        // Where the profile meets the spin axis P_v vanishes and has no direction, so such samples
        // are passed over. The first usable one becomes the reference r0.
        if (derivative_at(&d, surface, 0, 1, t, v_low) != 0 || vector_is_null(d)) continue;
        d = snapped(d);
        if (length_of(d) <= RES_linear()) continue;
        if (!have_reference) {
            have_reference = true;
            r0 = d;
            q = d;
            p = cross(spun->axis, r0);
            continue;
        }
        const double angle = std::atan2(dot(d, p), dot(d, q));
        // Positive and negative steps are summed apart, so [lo, hi] always contains 0, the
        // reference itself. Steps of 0.2, -0.1 and 0.3 give lo = -0.1 and hi = 0.5.
        if (angle <= 0.0)
            lo += angle;
        else
            hi += angle;
        q = d;
    }
    if (!have_reference) {
        *cone = no_information;
        return 2;
    }
    // Measured from r0, which belongs to v_low, the directions cover [lo, v_high - v_low + hi]. H
    // is half that width and H + lo its middle. A v span of 1.0 with lo = -0.1 and hi = 0.5 gives
    // H = 0.8 and a centre at 0.7, covering -0.1 to 1.5.
    const double H = 0.5 * (v_high - v_low + hi - lo);
    // Past a full turn cos(H) would rise again and claim a narrower cone, so the cone is given up.
    // This is still a valid answer, unlike the case above where no sample had a direction.
    if (H > pi) {
        *cone = no_information;
        return 0;
    }
    const vector unit_r0 = MAT_normalise(r0);
    const vector across = MAT_normalise(cross(spun->axis, r0));
    *cone = {MAT_normalise(std::cos(H + lo) * unit_r0 + std::sin(H + lo) * across), std::cos(H)};
    return 0;
}

// ------------------------------------------------------------------- cone arithmetic

void cone_add_direction(direction_cone* cone, vector d)
{
    // An unset cone and one without information are both replaced by d alone. In cone_union, by
    // contrast, missing information on either side wins.
    if (cone->cosine == NULL_DOUBLE || vector_is_null(cone->axis)) {
        *cone = {d, 1.0};
        return;
    }
    const vector a = cone->axis;
    const double k = cone->cosine;
    const double g = dot(d, a);
    if (g >= k) return;
    const double angular = RES_angular();
    // sk and sg are the sines of the cone's half angle and of the angle from its axis to d. They
    // let the far edge be built without going through the angles themselves.
    const double sk = AGA_sqrt(1.0 - k * k), sg = AGA_sqrt(1.0 - g * g);
    vector e = a;
    // e is the edge of the cone in the plane of a and d, on the side away from d; the new axis
    // halves the angle between e and d. For a half angle of 30 degrees and d at 90, e lies at -30,
    // the new axis at 30 and the cosine is 0.5. A cone of almost no width has sk near 0, which
    // can't be divided by, so its axis stands in for the edge.
    if (std::fabs(1.0 - k) > angular) e = MAT_normalise(((sg * k / sk) + g) * a - d);
    vector axis{};
    const vector sum = d + e;
    if (length_of(sum) > RES_linear()) {
        axis = MAT_normalise(sum);
    } else {
        // d lies opposite the far edge: any direction perpendicular to both
        // halves the angle; a d opposite the axis itself gives no plane.
        vector n = snapped(cross(d, a));
        n = length_of(n) > 0.0 ? MAT_normalise(n) : MAT_perpendicular(a);
        axis = MAT_normalise(cross(e, n));
        if (dot(axis, a) < 0.0) axis = -1.0 * axis;
    }
    // The left side is the sine of the half angle plus the angle to d, negative once they pass 180
    // degrees. The bisector then points through the gap instead of the cone and is turned round.
    // With 120 and 150 degrees, e is at -120, the bisector at 195 and the flipped axis at 15,
    // giving a half angle of 135.
    if (g < 0.0 && g * sk + sg * k < -angular) axis = -1.0 * axis;
    *cone = {axis, dot(d, axis)};
}

namespace {

// The common tail of union and widening: the wider cosine grown by the arc
// cosine of half the dot product of the axes, the plain mean of the axes.
void widen_by(direction_cone* cone, double wider_cosine, vector axis1, vector axis2, double d)
{
    const double cosine = std::cos(AGA_acos(wider_cosine) + AGA_acos(0.5 * d));
    if (cosine < RES_angular() - 1.0) {
        // Cosine -1 covers every direction whichever axis goes with it, so the old axis is kept; a
        // null one would turn the result into no information.
        cone->cosine = -1.0;
        return;
    }
    cone->axis = 0.5 * (axis1 + axis2);
    cone->cosine = cosine;
}

}  // namespace

void cone_union(direction_cone* cone, const direction_cone& other)
{
    if (other.cosine == NULL_DOUBLE) return;
    if (cone->cosine == NULL_DOUBLE) {
        *cone = other;
        return;
    }
    // One side without information makes the union unknown. Keeping the other cone instead would
    // claim a bound for directions nobody has bounded.
    if (vector_is_null(cone->axis) || vector_is_null(other.axis)) {
        *cone = no_information;
        return;
    }
    // Holding needs the angle between the axes plus the narrower half angle to fit in the wider
    // one. Half angles of 60 and 10 degrees with axes 40 apart give 50, so the wider cone is kept;
    // 55 apart gives 65 and the cone must grow.
    const bool first_wider = cone->cosine <= other.cosine;
    const direction_cone& wider = first_wider ? *cone : other;
    const direction_cone& narrower = first_wider ? other : *cone;
    const double d = dot(cone->axis, other.axis);
    // The wider cone holds the other only when its whole edge lies inside.
    if (AGA_acos(d) + AGA_acos(narrower.cosine) <= AGA_acos(wider.cosine) + RES_angular()) {
        *cone = wider;
        return;
    }
    widen_by(cone, wider.cosine, cone->axis, other.axis, d);
}

void cone_widen_to_direction(direction_cone* cone, vector d)
{
    if (cone->cosine == NULL_DOUBLE || vector_is_null(cone->axis)) {
        *cone = {d, 1.0};
        return;
    }
    const double g = dot(d, cone->axis);
    if (g > cone->cosine) return;
    widen_by(cone, cone->cosine, cone->axis, d, g);
}

// ------------------------------------------------------------------- B-surfaces

namespace {

struct bsurf_bound {
    interval length;
    direction_cone cone;
};

// The scale is used as a divisor, so an unset or vanishing one is replaced by 1.
double usable_scale(double scale) { return (scale == NULL_DOUBLE || scale <= RES_linear()) ? 1.0 : scale; }

// Widens a direction narrower than the angular precision to 2R about it,
// kept inside the natural range near its ends; true when it was narrow.
bool widen_narrow(interval* range, interval natural, double scale)
{
    if (range->high - range->low > RES_angular()) return false;
    // R is ten linear tolerances turned into parameter units, so a scale of 2 halves it. With R =
    // 0.01 in a natural range of 0 to 1, the point 0.005 becomes [0.005, 0.025] and the point 0.5
    // becomes [0.49, 0.51].
    const double R = 10.0 * RES_linear() / usable_scale(scale);
    if (range->low - natural.low <= R)
        range->high = range->low + 2.0 * R;
    else if (natural.high - range->high <= R)
        range->low = range->high - 2.0 * R;
    else
        *range = {range->low - R, range->high + R};
    return true;
}

// The bound at a single point: the derivative there, exact. A derivative
// too short to have a direction leaves the cone without information.
int single_point_bound(bsurf_bound* out, node* surface, int n_u, int n_v, double u, double v)
{
    vector d{};
    const int status = derivative_at(&d, surface, n_u, n_v, u, v);
    // A degraded evaluation (status 2) still counts; null parameters, failure or a null vector
    // don't. A short but valid derivative keeps its exact length and loses only its direction.
    if (status == 1 || status == 3 || vector_is_null(d)) return 2;
    d = snapped(d);
    const double length = length_of(d);
    out->length = {length, length};
    out->cone = length > RES_linear() ? direction_cone{MAT_normalise_scaled(d), 1.0} : no_information;
    return 0;
}

int bsurf_bound_within(bsurf_bound* out, QSU_region* region, B_SURFACE_s* b, int n_u, int n_v, interval u,
                       interval v, int knot_span, const QSU_p_space_class& space)
{
    node* surface = reinterpret_cast<node*>(b);
    // Tested before any widening: a box narrow both ways is answered by one evaluation, while a
    // box narrow in one direction only needs some width there before a piece can be extracted.
    const bool u_narrow = u.high - u.low <= RES_angular(), v_narrow = v.high - v.low <= RES_angular();
    if (u_narrow && v_narrow) return single_point_bound(out, surface, n_u, n_v, 0.5 * (u.low + u.high),
                                                        0.5 * (v.low + v.high));
    widen_narrow(&u, space.u, QSU_b_surf_u_parameter_scale(b));
    widen_narrow(&v, space.v, QSU_b_surf_v_parameter_scale(b));
    // The lookup uses the widened box, the same one passed to the extraction below, so that a
    // repeated call finds its piece again.
    const bool current = QSU__region_holds(region, surface, u, v);
    direction_cone cone = null_direction_cone;
    double bound = 0.0;
    // The knot-span route avoids an extraction by using the control points of every span the box
    // touches. If the region already holds the piece, that is used in spite of the flag, as
    // nothing is left to save.
    if (knot_span != 0 && !current) {
        int u0 = 0, u1 = 0, v0 = 0, v1 = 0;
        QSU__b_surf_span_range(&u0, &u1, b->nurbs, true, u);
        QSU__b_surf_span_range(&v0, &v1, b->nurbs, false, v);
        if (BSU_bound_derivs(&cone, &bound, b->nurbs, n_u, n_v, u0, u1, v0, v1) != 0) return 2;
    } else {
        if (!current && !QSU__region_extract(region, b, u, v)) return 2;
        if (BSU_bound_derivs(&cone, &bound, region->data, n_u, n_v, NULL_INT, NULL_INT, NULL_INT, NULL_INT) != 0)
            return 2;
    }
    // The control net gives only an upper bound on the length, so the lower end is 0. A cone left
    // unset by the net becomes no information, which callers and cone_union treat as unknown.
    out->length = {0.0, bound};
    out->cone = cone.cosine == NULL_DOUBLE ? no_information : cone;
    return 0;
}

// A box wholly beyond the natural range: the centre, widened by the four
// corners' directions.
int bsurf_bound_beyond(bsurf_bound* out, node* surface, int n_u, int n_v, interval u, interval v)
{
    if (single_point_bound(out, surface, n_u, n_v, 0.5 * (u.low + u.high), 0.5 * (v.low + v.high)) != 0) return 2;
    const double corners[4][2] = {{u.low, v.low}, {u.low, v.high}, {u.high, v.low}, {u.high, v.high}};
    for (const auto& corner : corners) {
        vector d{};
        const int status = derivative_at(&d, surface, n_u, n_v, corner[0], corner[1]);
        if (status == 1 || status == 3 || vector_is_null(d)) return 2;
        d = snapped(d);
        const double length = length_of(d);
        // Even a corner too short to have a direction counts towards the length; only the cone
        // ignores it.
        out->length.low = std::min(out->length.low, length);
        out->length.high = std::max(out->length.high, length);
        if (length <= RES_linear()) continue;
        // The centre may have been too short to give an axis. The first corner with a direction
        // then starts the cone, and later ones widen it.
        if (vector_is_null(out->cone.axis))
            out->cone = {MAT_normalise_scaled(d), 1.0};
        else
            cone_widen_to_direction(&out->cone, MAT_normalise_scaled(d));
    }
    return 0;
}

// Declared ahead because the box and straddling routines call each other: one sorts the box, the
// other cuts it and sends both halves back to be sorted.
int bsurf_bound_box(bsurf_bound* out, QSU_region* region, B_SURFACE_s* b, int n_u, int n_v, interval u, interval v,
                    int knot_span, const QSU_p_space_class& space, int depth);

// Cuts a box that straddles a natural end and bounds both halves.
int bsurf_bound_straddling(bsurf_bound* out, QSU_region* region, B_SURFACE_s* b, int n_u, int n_v, interval u,
                           interval v, int knot_span, const QSU_p_space_class& space, const int u_sides[2],
                           const int v_sides[2], int depth)
{
    // Only one direction is cut per call, u before v. The halves keep the full range of the other
    // direction, which is dealt with a level further down.
    const bool in_u = u_sides[0] != 0 || u_sides[1] != 0;
    const interval range = in_u ? u : v;
    const int* sides = in_u ? u_sides : v_sides;
    const interval natural = in_u ? space.u : space.v;
    const bool periodic = in_u ? b->nurbs->u_periodic : b->nurbs->v_periodic;
    interval first{}, second{};
    // In a periodic direction the part past the high end is wrapped to the start of the range.
    // With a natural range of 0 to 1, the box 0.8 to 1.3 becomes 0.8 to 1 and 0 to 0.3, both
    // within.
    if (periodic && sides[1] == 1) {
        first = {range.low, natural.high};
        second = {natural.low, natural.low + range.high - natural.high};
    } else if (sides[0] == -1) {
        first = {range.low, natural.low};
        second = {natural.low, range.high};
    } else if (sides[1] == 1) {
        first = {range.low, natural.high};
        second = {natural.high, range.high};
    } else {
        ERR_report(module_name, file_label, "bsurf_deriv_bound", ERR_mild_internal, 0,
                   in_u ? "Unexpected u interval" : "Unexpected v interval");
        return 2;
    }
    bsurf_bound a{}, c{};
    // Both halves use the one region record in turn. The first bound is complete in `a` before the
    // second half may extract another piece.
    if (bsurf_bound_box(&a, region, b, n_u, n_v, in_u ? first : u, in_u ? v : first, knot_span, space, depth + 1) != 0 ||
        bsurf_bound_box(&c, region, b, n_u, n_v, in_u ? second : u, in_u ? v : second, knot_span, space, depth + 1) != 0)
        return 2;
    out->length = {std::min(a.length.low, c.length.low), std::max(a.length.high, c.length.high)};
    out->cone = a.cone;
    // If either half has no information about directions, neither does the whole box.
    cone_union(&out->cone, c.cone);
    return 0;
}

int bsurf_bound_box(bsurf_bound* out, QSU_region* region, B_SURFACE_s* b, int n_u, int n_v, interval u, interval v,
                    int knot_span, const QSU_p_space_class& space, int depth)
{
    int u_sides[2] = {0, 0}, v_sides[2] = {0, 0};
    if (QSU_b_surf_region_sides(u_sides, v_sides, &u, &v, &space))
        return bsurf_bound_within(out, region, b, n_u, n_v, u, v, knot_span, space);
    // Both ends past the same natural end mean no part of the box lies on the net's range, so it
    // is sampled instead of being cut. One such direction is enough, whatever the other does.
    const bool beyond_u = u_sides[0] == u_sides[1] && u_sides[0] != 0;
    const bool beyond_v = v_sides[0] == v_sides[1] && v_sides[0] != 0;
    if (beyond_u || beyond_v) return bsurf_bound_beyond(out, reinterpret_cast<node*>(b), n_u, n_v, u, v);
    // Each cut leaves a half that lies within or beyond in that direction;
    // two directions need at most two levels of cuts.
    if (depth >= 4) return 2;
    return bsurf_bound_straddling(out, region, b, n_u, n_v, u, v, knot_span, space, u_sides, v_sides, depth);
}

}  // namespace

static int bsurf_deriv_bound(interval* magnitude, direction_cone* cone, QSU_region* region, node* surface, int u_order,
                      int v_order, interval u, interval v, int knot_span)
{
    auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
    local_region scope(region);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // A null box with no length wanted asks for the whole surface's cone, the one request answered
    // from the cache. Asking for the length as well goes through the box route.
    if (interval_is_null(u) && interval_is_null(v) && magnitude == nullptr) {
        if (!((u_order == 1 && v_order == 0) || (u_order == 0 && v_order == 1))) {
            ERR_report(module_name, file_label, "bsurf_deriv_bound", ERR_mild_internal, 0, "Invalid request");
            return 2;
        }
        if (cone == nullptr) return 0;
        SURFACE_DATA_s* data = QSU_b_surf_init_data(b);
        double& cached = u_order == 1 ? data->u_tangent_half_angle : data->v_tangent_half_angle;
        // Only the cosine is cached, so a hit returns a null axis with it, while the first call
        // returns the axis too. Callers can't rely on the axis for a whole-surface request.
        if (cached != NULL_DOUBLE) {
            *cone = {null_vector, cached};
            return 0;
        }
        direction_cone computed = null_direction_cone;
        // The surface's own net is used with null span limits, so no piece is extracted. A failure
        // returns before the cache is logged or written.
        if (BSU_bound_derivs(&computed, nullptr, b->nurbs, u_order, v_order, NULL_INT, NULL_INT, NULL_INT, NULL_INT) !=
            0)
            return 2;
        DS_log_if_old(reinterpret_cast<node*>(data));
        (u_order == 1 ? data->u_tangent_half_angle : data->v_tangent_half_angle) = computed.cosine;
        *cone = computed;
        return 0;
    }
    bsurf_bound found{};
    if (bsurf_bound_box(&found, scope.get(), b, u_order, v_order, u, v, knot_span, space, 0) != 0) return 2;
    set_length(magnitude, found.length);
    set_cone(cone, found.cone);
    return 0;
}

// ------------------------------------------------------------------- the dispatcher

int QSU_reg_derivative_bound(interval* magnitude, direction_cone* cone, QSU_region* region, node* surface,
                             int u_order, int v_order, interval u, interval v, int knot_span)
{
    // A return of 0 doesn't promise a useful bound: offset surfaces, for one, return 0 with a null
    // length and a cone without information.
    const bool pu = u_order == 1 && v_order == 0, pv = u_order == 0 && v_order == 1;
    switch (type_of(surface)) {
    case PLANE_nt: {
        // A plane is linear in its parameters, so every derivative beyond the first order vanishes
        // and has no direction.
        if (!pu && !pv) {
            set_length(magnitude, {0.0, 0.0});
            set_cone(cone, no_information);
            return 0;
        }
        set_length(magnitude, {1.0, 1.0});
        if (cone == nullptr) return 0;
        // The plane's parameters measure length along its two directions, so the point at
        // parameter 1 less the origin is the derivative itself. Evaluating positions avoids asking
        // for derivatives.
        svec origin{}, along{};
        if (QSU_svec_at_parms(&origin, nullptr, 0, 0, 0.0, 0.0, surface, false, false) > 2 ||
            QSU_svec_at_parms(&along, nullptr, 0, 0, pu ? 1.0 : 0.0, pu ? 0.0 : 1.0, surface, false, false) > 2) {
            *cone = no_information;
            return 0;
        }
        *cone = {MAT_normalise(along.pvec - origin.pvec), 1.0};
        return 0;
    }
    case CYLINDER_nt: {
        const auto* c = reinterpret_cast<const CYLINDER_s*>(surface);
        if (pu) {
            set_length(magnitude, {c->radius, c->radius});
            if (cone != nullptr) cylinder_u_cone(cone, surface, u);
        } else if (pv) {
            set_length(magnitude, {1.0, 1.0});
            set_cone(cone, {c->axis, 1.0});
        } else {
            set_length(magnitude, {0.0, 0.0});
            set_cone(cone, no_information);
        }
        return 0;
    }
    case CONE_nt:
        cone_deriv_bound(magnitude, cone, surface, u_order, v_order, u.low, u.high, v.low, v.high);
        return 0;
    case SPHERE_nt:
        sphere_deriv_bound(magnitude, cone, surface, u_order, v_order, u.low, u.high, v.low, v.high);
        return 0;
    case TORUS_nt:
        torus_deriv_bound(magnitude, cone, surface, u_order, v_order, u.low, u.high, v.low, v.high);
        return 0;
    case BLENDED_EDGE_nt: {
        set_length(magnitude, null_interval);
        if (pu) {
            direction_cone tangent = no_information;
            // Only the cone comes from the spine's tangent over the u range; no length is claimed.
            // A spine bound of status 1 is still used, and 2 or more resets the cone in case it
            // was partly written.
            if (QCU_reg_derivative_bound(nullptr, &tangent, reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine, 1,
                                         u.low, u.high, false, nullptr) >= 2)
                tangent = no_information;
            set_cone(cone, tangent);
        } else if (pv) {
            set_cone(cone, no_information);
        }
        return 0;
    }
    case SWEPT_SURF_nt: {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
        if (pu) {
            interval length{};
            direction_cone tangent = no_information;
            // Sweeping moves the section without turning it, so P_u is the section's derivative at
            // every v and the v range plays no part. The length is requested only if the caller
            // wants it.
            if (QCU_reg_derivative_bound(magnitude != nullptr ? &length : nullptr, &tangent, swept->section, 1,
                                         u.low, u.high, false, nullptr) >= 2) {
                length = null_interval;
                tangent = no_information;
            }
            set_length(magnitude, length);
            set_cone(cone, tangent);
        } else if (pv) {
            // v measures distance along the sweep, so P_v is the same unit vector everywhere and
            // its cone is that direction alone.
            set_length(magnitude, {1.0, 1.0});
            set_cone(cone, {MAT_normalise(swept->sweep), 1.0});
        } else {
            ERR_report(module_name, file_label, "QSU_reg_derivative_bound", ERR_mild_interface, 0, "Invalid request");
            return 2;
        }
        return 0;
    }
    case SPUN_SURF_nt:
        if (pu)
            spun_u_deriv_bound(magnitude, cone, surface, u_order, v_order, u.low, u.high, v.low, v.high);
        else if (pv)
            spun_v_deriv_bound(magnitude, cone, surface, u_order, v_order, u.low, u.high, v.low, v.high);
        else {
            ERR_report(module_name, file_label, "QSU_reg_derivative_bound", ERR_mild_interface, 0, "Invalid request");
            return 2;
        }
        return 0;
    case B_SURFACE_nt:
        return bsurf_deriv_bound(magnitude, cone, region, surface, u_order, v_order, u, v, knot_span);
    case OFFSET_SURF_nt:
    case PARASURF_nt:
    case SILH_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
        // No bound is worked out for these kinds, but they are known ones: the answer is unknown
        // length and direction with status 0, where an unknown type is reported and returns 2.
        set_length(magnitude, null_interval);
        set_cone(cone, no_information);
        return 0;
    default:
        set_length(magnitude, null_interval);
        set_cone(cone, no_information);
        ERR_report(module_name, file_label, "QSU_reg_derivative_bound", ERR_mild_internal, 0,
                   "received unknown surface;- $node", surface);
        return 2;
    }
}
