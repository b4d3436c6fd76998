// The cyclic order in which curves leave a common point of a surface,
// counterclockwise about the surface's oriented normal there.
//
// Each curve is represented by a polar point, a point of it a small
// distance from the common point O, and the curves are sorted by the polar
// angle of that point in the tangent plane. Curves that stay tangent are
// looked at again from points farther out (the radius grows by half each
// time), tested for being one branch, and in the last resort ordered by
// marching along one of them and seeing on which side the other leaves it.
//
// Kept true: only representatives of a class (a set of curves found to be
// one branch) are compared; the records, the flipped copy of a marched
// curve and the temporary surfaces are freed on every exit; a failing run
// of polar points is retried from the saved points, the radius grown, at
// most up to attempt 16.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_CURVES_ORDER";
constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2 * std::numbers::pi;
// Bounds the recursion of set_curve_data. Started at attempt 1 with radius W, sixteen attempts
// with the radius growing by 1.5 reach about 438 W before the run is given up.
constexpr int last_attempt = 16;
// The one attempt at which a collapsed run is handed to sphere_fall_back. Counted from attempt 1
// and radius W, the radius has by then grown to 1.5^4, about 5 W.
constexpr int sphere_attempt = 5;
constexpr int saved_on_stack = 10;

// Differences below RES_small count as exact zero, so noise in a coordinate adds nothing to the
// squared distance in coincide.
double zeroed(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Compares squares, so no root is taken. The bound is inclusive: points exactly `tolerance` apart
// coincide.
bool coincide(vector a, vector b, double tolerance)
{
    const vector d{zeroed(a.x - b.x), zeroed(a.y - b.y), zeroed(a.z - b.z)};
    return dot(d, d) <= tolerance * tolerance;
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// Looks the field up by node type, since different curve nodes keep it at different offsets. A
// type without a "sense" field counts as '+'. The curve must not be null.
char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// The frame in which angles are measured. Angles run from `zero` towards `quarter`, which
// compute_basis arranges to be counterclockwise about `normal`.
struct order_basis {
    vector origin;
    vector zero;     // Y: angle 0
    vector quarter;  // X: angle pi/2
    vector normal;
    // The raw angle that counts as 0. It starts at 0, and the second attempt moves it into the
    // widest gap between the curves; polar_coordinates subtracts it from each new angle.
    double reference;
};

// x and y are the unit direction in the tangent plane, not the offset, except for a point at O,
// where radius is 0 and they hold the raw offset. compare relies on their being unit.
struct polar_data {
    double x;
    double y;
    double angle;
    double radius;
};

// One curve's state during an ordering. `foot` stays where the curve meets O while `base` moves
// outward from attempt to attempt. `far` and `piece` may point into the record itself, at `foot`,
// so a record must not be copied or moved once set_up_curve has filled it.
struct curve_data {
    cvec base;
    cvec foot;
    const cvec* far;
    bounded_curve piece;
    cvec terminator_point;
    // True when the curve leaves O at the start of its piece, false when it arrives there at its
    // end.
    bool sense;
    bool silhouette;
    bool periodic_closed;
    bool use_terminator_point;
    polar_data polar;
    double tolerance;
    // Index of the record that stands for this one's branch. A record is a representative exactly
    // when this equals its own index; after a merge, only the representative's polar data is kept
    // up to date.
    int class_;
    // Label shared by curves that could not be told apart. Neighbours in the order with one label
    // form the run that the next attempt re-examines.
    int group;
    // Number of undecided comparisons in the latest sort; 0 means the curve's place is settled.
    // Only a representative's count is read.
    int ties;
    // Set when the march along the preferred curve gave no answer and the other had to be tried;
    // it ends up as the caller's `ambiguous` flag.
    bool reversed_comparison;
};

// What every routine of one ordering shares.
struct ordering {
    curve_data* records;
    // Maps a position in the cyclic order to a record index. This is the caller's own result
    // array, sorted in place.
    int* order;
    int n;
    order_basis basis;
    node* surface;
    double tolerance;       // T
    double working_radius;  // W
};

// Takes a position, not a record index: position k gives record order[k], whose class_ names the
// record to compare.
int representative(const ordering& o, int k) { return o.records[o.order[k]].class_; }

}  // namespace

// ---------------------------------------------------------------------------
// Polar coordinates
// ---------------------------------------------------------------------------

static bool polar_coordinates(polar_data* result, vector point, const order_basis& basis)
{
    // The component along the normal is dropped, so angle and radius are those of the projection
    // onto the tangent plane.
    const vector d = point - basis.origin;
    double x = dot(d, basis.quarter);
    double y = dot(d, basis.zero);
    // A projection this close to O has no direction. Refusing it here also keeps the division by
    // the radius below from dividing by zero.
    if (std::fabs(x) <= RES_linear() && std::fabs(y) <= RES_linear()) {
        *result = {x, y, basis.reference, 0.0};
        return false;
    }
    const double radius = AGA_sqrt(x * x + y * y);
    x /= radius;
    y /= radius;
    // The arguments are deliberately x then y, which measures from `zero`: a point along `quarter`
    // has x = 1, y = 0 and gets pi/2.
    double angle = std::atan2(x, y) - basis.reference;
    angle = std::fmod(angle, two_pi);
    if (angle < 0) angle += two_pi;
    // A tiny negative angle such as -1e-17 rounds to exactly 2 pi when 2 pi is added, so it is
    // brought back to 0 to keep the range half open.
    if (angle >= two_pi) angle -= two_pi;
    *result = {x, y, angle, radius};
    return true;
}

// ---------------------------------------------------------------------------
// Polar points of a run of tied curves
// ---------------------------------------------------------------------------

namespace {

// The unit tangent leaving O along the record's curve, by finite
// difference where the handed tangent cannot be had; false when none.
bool leaving_tangent(vector* t, curve_data& r)
{
    if (QCU_handed_tangent(t, &r.base, r.sense) == 0 && dot(*t, *t) > 0) return true;
    node* curve = r.base.curve;
    // The parameter grows on leaving O when the piece's direction and the curve's own sense agree,
    // and falls otherwise, so the step has to change sign for the chord to point away from O.
    const double delta = r.sense == (sense_of(curve) == '+') ? 1e-6 : -1e-6;
    QCU_parameterise_cvec(&r.base, 1);
    // A chord no longer than RES_angular is refused, because normalising it would turn rounding
    // noise into a direction.
    cvec ahead{};
    if (r.base.t != NULL_DOUBLE && QCU_cvec_at_parm(&ahead, nullptr, 0, r.base.t + delta, curve) <= 2 &&
        distance(ahead.pvec, r.base.pvec) > RES_angular()) {
        *t = MAT_normalise(ahead.pvec - r.base.pvec);
        ERR_report(module_name, file_label, "set_curve_data", ERR_warning, 0, "Tangent found by finite difference");
        return true;
    }
    ERR_report(module_name, file_label, "set_curve_data", ERR_mild_internal, 0, "Failed to find handed tangent!!!");
    return false;
}

// Relaxes a point r along t from the base back onto the curve, in place:
// a landing stands as the base even when the retry it calls for fails, so
// that the collapse test looks at where the curve was reached.
bool relax_along_curve(curve_data& r, vector t, double radius)
{
    // The starting cvec is copied because r.base is overwritten by the first landing, while both
    // the target and the first estimate belong to the starting point.
    const cvec b0 = r.base;
    const vector target = b0.pvec + radius * t;
    REL_cu_est_s estimate{};
    REL_est_parm_near_cvec(&estimate, &b0, radius * t);
    cvec landed{};
    int code = 0;
    bool found = REL_to_curve(&landed, &code, 0, &estimate, 0);
    if (found) r.base = landed;
    // A landing far from the target has probably reached another part of the curve. With radius
    // 0.01, one 0.06 away is retried and one 0.04 away is kept.
    if (!found || distance(landed.pvec, target) > 5 * radius) {
        // The second try aims at the same target from a whole-curve
        // estimate: a point r beyond a landing already 5r astray would lead
        // the relaxation farther from the curve near O, not nearer.
        REL_est_parm_on_curve(&estimate, b0.curve, target);
        found = REL_to_curve(&landed, &code, 0, &estimate, 0);
        if (found) r.base = landed;
    }
    if (!found) return false;
    // A curve shorter than the step is represented by its far end. Its polar radius is then the
    // measured one, which can be smaller than the radius asked for.
    if (QCU_cvec_outside_bcurve(&r.base, r.piece.start, r.piece.end) == 1) {
        r.base = *r.far;
        ERR_report(module_name, file_label, "set_curve_data", ERR_warning, 0,
                   "Relaxed past end end of bounded curve Use end pvec");
    }
    return true;
}

// A silhouette's point at distance r from O: the common point of a sphere
// round O, the silhouette's surface and its silhouette surface.
bool relax_silhouette(curve_data& r, const ordering& o, vector t, double radius)
{
    auto* silhouette = reinterpret_cast<SILHOUETTE_s*>(r.base.curve);
    node* sphere = reinterpret_cast<node*>(
        GDS_create_sphere(o.basis.origin, radius, '+', DS_temporary, null_vector, null_vector));
    CNS_temporary_geometry sphere_guard(sphere);
    const GDS_view view{silhouette->from_infinity != 0, silhouette->eye};
    node* silh = reinterpret_cast<node*>(GDS_create_silh_surf(silhouette->surface, view, '+', DS_temporary));
    CNS_temporary_geometry silh_guard(silh);
    node* surfaces[3] = {sphere, silhouette->surface, silh};
    // The first guess lies on the tangent at distance r from O itself, whereas relax_along_curve
    // steps from the current base.
    vector g = o.basis.origin + radius * t;
    for (int attempt = 0; attempt < 3; ++attempt) {
        REL_su_est_s estimates[3]{};
        for (int i = 0; i < 3; ++i) REL_est_parms_on_surface(&estimates[i], surfaces[i], g, 0, NULL_DOUBLE);
        svec a{}, b{}, c{};
        int status = 0;
        if (REL_to_three_surfaces(&a, &b, &c, &status, estimates, 0)) {
            // The three solutions describe one point, so the position on the sphere is enough. The
            // parameter is left null because the solve gives none on the silhouette.
            QCU_set_cvec(&r.base, r.base.curve, a.pvec, NULL_DOUBLE);
            return true;
        }
        // A failed solve is tried again from a guess pushed sideways, so the three tries start 0,
        // 0.2 r and 0.4 r off the tangent.
        g = g + 0.2 * radius * MAT_perpendicular(t);
    }
    return false;
}

// Saves the base cvecs of a run and puts them back on request.
class saved_bases {
public:
    // Bases are kept by position in the order, not by record, so the order must not change between
    // construction and restore. Polar data is not saved.
    saved_bases(const ordering& o, int first, int last) : o_(o), first_(first), store_(last - first + 1)
    {
        for (int p = first; p <= last; ++p) store_.add(o.records[o.order[p]].base);
    }
    void restore()
    {
        for (int p = first_; p < first_ + store_.size(); ++p) o_.records[o_.order[p]].base = store_.data()[p - first_];
    }

private:
    const ordering& o_;
    int first_;
    DS_scratch_array<cvec, saved_on_stack> store_;
};

}  // namespace

// The fall-back of a run whose polar points keep collapsing onto O: each
// piece of the run, representative or not, meets the sphere of radius r
// round O exactly once, and that point is its base. False when a piece
// meets it otherwise, or at O, or its point has no polar data; `*radius`
// is then the radius to retry from.
static bool sphere_fall_back(ordering& o, int first, int last, double& radius)
{
    node* sphere = reinterpret_cast<node*>(
        GDS_create_sphere(o.basis.origin, radius, '+', DS_temporary, o.basis.normal, o.basis.zero));
    CNS_temporary_geometry sphere_guard(sphere);
    for (int p = first; p <= last; ++p) {
        curve_data& r = o.records[o.order[p]];
        DS_temp_scope frame;
        ICS_results hits{};
        const ICS_intersect_t code =
            ICS_intersect(&hits, const_cast<cvec*>(r.piece.start), const_cast<cvec*>(r.piece.end), sphere,
                          null_box, 0, 0, nullptr, nullptr, 0, nullptr);
        // Exactly one hit is required: with none or several there is no telling which point
        // represents the piece. Bases already replaced stay so on a false return, and
        // set_curve_data restores them before its next try.
        if (code != ICS_intersections || hits.cvec == nullptr || hits.next != nullptr) return false;
        if (coincide(hits.cvec->pvec, o.basis.origin, o.tolerance)) return false;
        r.base = *hits.cvec;
        if (!polar_coordinates(&r.polar, r.base.pvec, o.basis)) return false;
    }
    return true;
}

// Gives the representatives at positions first to last new base points and polar data. The outer
// call passes a null radius and the ordering attempt; a retry calls itself with an explicit
// radius, and `attempt` then only counts tries. It returns false when no tangent gives a radius to
// grow from, or when the tries run out.
static bool set_curve_data(ordering& o, int first, int last, int attempt, double radius)
{
    if (radius != NULL_DOUBLE && attempt > last_attempt) return false;
    saved_bases saved(o, first, last);
    double recorded = NULL_DOUBLE;
    bool failed = false;
    bool collapsed = false;
    for (int p = first; p <= last && !failed; ++p) {
        const int index = o.order[p];
        curve_data& r = o.records[index];
        // Merged curves are skipped; their representative is compared in their place.
        if (r.class_ != index) continue;
        vector t{};
        if (!leaving_tangent(&t, r)) {
            failed = true;
            break;
        }
        double rr;
        bool relaxed = true;
        if (radius != NULL_DOUBLE) {
            // A retry uses one radius for the whole run. Otherwise attempt 1 uses W, and a later
            // attempt takes 1.5 times the curve's own last polar radius, so 0.02 becomes 0.03.
            rr = radius;
        } else if (attempt == 1) {
            rr = o.working_radius;
        } else {
            rr = 1.5 * r.polar.radius;
        }
        // The stored neighbour of a terminator replaces the relaxation once only. Clearing the
        // flag makes a retry relax from the restored base instead of returning to the same point.
        if (radius == NULL_DOUBLE && attempt == 1 && r.use_terminator_point) {
            r.use_terminator_point = false;
            r.base = r.terminator_point;
        } else if (!r.silhouette) {
            relaxed = relax_along_curve(r, t, rr);
        } else {
            relaxed = relax_silhouette(r, o, t, rr);
        }
        // A point within T of O gives a meaningless angle. This is kept apart from other failures
        // because it alone calls for the sphere.
        collapsed = coincide(r.base.pvec, o.basis.origin, o.tolerance);
        if (collapsed || !relaxed || !polar_coordinates(&r.polar, r.base.pvec, o.basis)) {
            recorded = rr;
            failed = true;
        }
    }
    if (!failed) return true;
    // The saved points go back first, since the loop has already moved some bases. The sphere
    // takes the radius that has just collapsed.
    if (collapsed && attempt == sphere_attempt) {
        saved.restore();
        if (sphere_fall_back(o, first, last, recorded)) return true;
    }
    // Only a missing tangent leaves `recorded` null. On the outer call there is then no radius to
    // enlarge; on a retry the radius in hand is enlarged all the same.
    if (recorded == NULL_DOUBLE && radius == NULL_DOUBLE) return false;
    const double known = radius != NULL_DOUBLE && recorded == NULL_DOUBLE ? radius : recorded;
    // The retry must start from the points the run had on entry, not from those a failed pass
    // reached. If 0.03 failed, the next try uses 0.045.
    saved.restore();
    return set_curve_data(o, first, last, attempt + 1, 1.5 * known);
}

// ---------------------------------------------------------------------------
// The marching comparison
// ---------------------------------------------------------------------------

namespace {

// State carried through MAR_control to curve_order_extern. The marcher moves along one curve while
// `current` follows on the other; `result` is read back by march_compare once the march has ended.
struct march_data {
    bounded_curve piece;
    cvec current;
    const cvec* far;
    double tau;
    node* surface;
    int result;
};

}  // namespace

// Says whether the stretch from start to end can be marched. Only code 49 from the length check
// and code 53 from the order check refuse it; other faults are let through. When the scope does
// not accept `length`, the length check is skipped and counts as passed.
static bool some_bc_for_march(const cvec& start, const cvec& end, double length)
{
    node* curve = start.curve;
    int bounded_fault = 0;
    {
        RES_linear_scope scale(length);
        if (scale.accepted())
            bounded_fault = GCH_check_handler(module_name, "some_bc_for_march",
                                              [&] { return GCH__bounded_length(start.pvec, end.pvec, curve); });
    }
    const int order_fault = GCH_check_handler(module_name, "some_bc_for_march", [&] {
        return GCH_check_pvecs_in_order(start.pvec, end.pvec, start.t, end.t, curve);
    });
    return bounded_fault != 49 && order_fault != 53;
}

// Called by MAR_control at its steps. It brings the follower on the second curve level with the
// marched point and, once the two are more than tau apart, reads the side from the surface normal
// and stops. Until then the march goes on, undecided.
static int curve_order_extern(MAR_controls* controls, MAR_step** ring, void* data)
{
    march_data& m = *static_cast<march_data*>(data);
    MAR_step* step = ring[0];
    const cvec& p = *step->cvec;
    REL_cu_est_s estimate{};
    // The follower is predicted by moving it through the displacement to the marched point, then
    // relaxed onto its own curve. Starting from its previous position keeps it on the same branch.
    REL_est_parm_near_cvec(&estimate, &m.current, p.pvec - m.current.pvec);
    cvec followed{};
    int code = 0;
    if (!REL_to_curve(&followed, &code, 0, &estimate, 0)) {
        m.result = 2;
        return MAR_stop;
    }
    m.current = followed;
    const bool ended = coincide(m.current.pvec, m.far->pvec, RES_linear()) ||
                       QCU_cvec_outside_bcurve(&m.current, m.piece.start, m.piece.end) == 1;
    cvec a_point = p;
    vector t = step->tangent;
    vector b_point = m.current.pvec;
    // Once the second curve has run out, the last comparison is made at its far end: the marched
    // curve is relaxed to the point near that end, and its tangent is taken afresh there.
    if (ended) {
        REL_est_parm_near_cvec(&estimate, &p, m.far->pvec - p.pvec);
        if (!REL_to_curve(&a_point, &code, 0, &estimate, 0) || QCU_tangent(&t, &a_point) != 0) {
            m.result = 2;
            return MAR_stop;
        }
        b_point = m.far->pvec;
    }
    // Still too close to tell the sides apart. Past the step of index 0 the largest step is
    // doubled, so that long near-coincident stretches are crossed in fewer steps; when the second
    // curve has ended, the answer stays 2.
    if (coincide(a_point.pvec, b_point, m.tau)) {
        m.result = 2;
        if (step->index != 0 && controls != nullptr) {
            controls->max_step *= 2;
            controls->changed = 1;
        }
        return ended ? MAR_stop : MAR_accept;
    }
    REL_su_est_s on_surface{};
    REL_est_parms_on_surface(&on_surface, m.surface, a_point.pvec, 0, NULL_DOUBLE);
    svec s{};
    int status = 0;
    vector normal{};
    // A normal status of 1 is still accepted here; 2 or more leaves no side to read.
    if (!REL_to_surface(&s, &status, 0, &on_surface) || QSU_normal(&normal, &s, true) >= 2) {
        ERR_report(module_name, file_label, "curve_order_extern", ERR_mild_internal, 0, "Failed to relax to $=node from $v",
                   m.surface, a_point.pvec);
        m.result = 2;
        return MAR_stop;
    }
    // With the normal along z and the tangent along x, a second curve displaced towards +y gives a
    // positive product, hence 0: it lies counterclockwise of the marched one.
    m.result = dot(normal, cross(t, b_point - a_point.pvec)) > 0 ? 0 : 1;
    return MAR_stop;
}

// 0 when the second curve leaves the first on its counterclockwise side, 1
// on the other, 2 undecided.
static int march_compare(ordering& o, int first, int second)
{
    curve_data& a = o.records[first];
    curve_data& b = o.records[second];
    // A piece that arrives at O is marched on a copy of its curve turned
    // round, so that the march leaves O.
    node* curve = a.base.curve;
    node* copy = nullptr;
    if (!a.sense) {
        copy = GDS_plagiarize(curve, DS_temporary);
        GDS_flip_sense(copy);
        curve = copy;
    }
    // Frees the flipped copy on return. The cvecs below refer to it, so they must not outlive this
    // function.
    CNS_temporary_geometry copy_guard(copy);
    cvec from{}, to{};
    // The ends are rebuilt on `curve` because it may be the flipped copy, while a's own cvecs
    // still name the original.
    QCU_set_cvec(&from, curve, a.base.pvec, a.base.t);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, a.far->curve);
    if (space.start == 0) {
        QCU_set_cvec(&to, curve, a.foot.pvec, NULL_DOUBLE);
        QCU_parameterise_cvec(&to, 1);
    } else {
        QCU_set_cvec(&to, curve, a.far->pvec, a.far->t);
    }

    march_data m{};
    if (b.periodic_closed)
        m.piece = CNS_bcurve_of_cvecs(&b.foot, &b.foot);
    else
        m.piece = b.sense ? CNS_bcurve_of_cvecs(&b.foot, b.far) : CNS_bcurve_of_cvecs(b.far, &b.foot);
    // For a silhouette the follower starts at the marched curve's own point, set on the second
    // curve without a parameter, instead of at that curve's polar point.
    if (a.silhouette)
        QCU_set_cvec(&m.current, b.base.curve, a.base.pvec, NULL_DOUBLE);
    else
        m.current = b.base;
    m.far = b.far;
    m.tau = a.tolerance + b.tolerance;
    m.surface = o.surface;
    // Undecided unless the march says otherwise; this is also the answer when the stretch is
    // refused and no march is run.
    m.result = 2;

    // When the second piece is open and its far end lies on the marched stretch, the march is cut
    // short there, since beyond it there is nothing to compare with. The cut is dropped if what
    // remains cannot be marched.
    if (!coincide(m.piece.start->pvec, m.piece.end->pvec, 2 * b.tolerance)) {
        cvec at{};
        bool on_a = false;
        {
            RES_linear_scope scale(m.tau);
            on_a = scale.accepted() && COI_pvec_cvecs(&at, b.far->pvec, &from, &to, NULL_DOUBLE);
        }
        if (on_a && some_bc_for_march(from, at, 2 * b.tolerance)) to = at;
    }
    if (some_bc_for_march(from, to, m.tau)) {
        MAR_controls controls{0.0, 0.5, std::max(10 * RES_linear(), a.polar.radius), 0, 0};
        MAR_step_request request{};
        request.tangent = 1;
        request.length = 1;
        request.history = 0;
        MAR_result result{};
        MAR_control(&result, &from, &to, &controls, nullptr, &request, curve_order_extern, &m);
    }
    return m.result;
}

// Picks which of two tangent curves to march along and returns 0 when b follows a, 1 when b
// precedes a and 2 when undecided. The preference is silhouette, intersection curve, PE curve,
// B-curve, then the rest; b wins within a rank, except that a is taken when neither matches.
static int resolve_tangent_pair(ordering& o, int a, int b)
{
    curve_data& ra = o.records[a];
    curve_data& rb = o.records[b];
    auto far_type = [](const curve_data& r) { return type_of(r.far->curve); };
    int first;
    if (rb.silhouette)
        first = b;
    else if (ra.silhouette)
        first = a;
    else if (far_type(rb) == INTERSECTION_nt)
        first = b;
    else if (far_type(ra) == INTERSECTION_nt)
        first = a;
    else if (far_type(rb) == PE_CURVE_nt)
        first = b;
    else if (far_type(ra) == PE_CURVE_nt)
        first = a;
    else if (far_type(rb) == B_CURVE_nt)
        first = b;
    else
        first = a;
    int other = first == a ? b : a;
    int marched = first;
    int r = march_compare(o, first, other);
    // The second march swaps the roles, except where a silhouette is involved. The flags are set
    // before its outcome is known, so even a decisive second march is reported as ambiguous.
    if (r == 2 && !ra.silhouette && !rb.silhouette) {
        ra.reversed_comparison = rb.reversed_comparison = true;
        r = march_compare(o, other, first);
        marched = other;
    }
    // march_compare answers relative to the curve it marched. If that was b, the answer is turned
    // round to be relative to a; 2 has no direction and stays.
    if (marched == b && r != 2) r = 1 - r;
    return r;
}

// ---------------------------------------------------------------------------
// Comparing and sorting
// ---------------------------------------------------------------------------

static int same_branch(ordering& o, int a, int b)
{
    const curve_data& ra = o.records[a];
    const curve_data& rb = o.records[b];
    int c = 3;
    {
        RES_linear_scope scale(ra.tolerance + rb.tolerance);
        if (scale.accepted()) c = COI_curve_curve(ra.base.curve, rb.base.curve, NULL_DOUBLE);
    }
    // COI_curve_curve knows only the curves' own directions. If one piece leaves O and the other
    // arrives, the relation seen from O is the opposite one.
    if (ra.sense != rb.sense && (c == 0 || c == 1)) c = 1 - c;
    return c;
}

// Gives every record labelled like `absorb` the label of `keep`, in class_ or in group. Both
// labels are read before the loop, because the loop may rewrite the records they come from.
static void merge_groups(ordering& o, int keep, int absorb, bool classes)
{
    const int from = classes ? o.records[absorb].class_ : o.records[absorb].group;
    const int to = classes ? o.records[keep].class_ : o.records[keep].group;
    for (int k = 0; k < o.n; ++k) {
        curve_data& r = o.records[o.order[k]];
        int& field = classes ? r.class_ : r.group;
        if (field == from) field = to;
    }
}

// Moves the last entry to the front, so {0, 2, 1} becomes {1, 0, 2}. The cyclic order is
// unchanged; only the place where it is cut moves.
static void rotate_order(int* order, int n)
{
    if (n < 2) return;
    const int last = order[n - 1];
    for (int k = n - 1; k > 0; --k) order[k] = order[k - 1];
    order[0] = last;
}

// Where b lies relative to a: 0 after, 1 before, 2 same branch, 3 tied but provisionally after, 4
// tied but provisionally before. Attempt 1 tests for one branch, attempt 2 only retries from
// farther out, and attempt 3 settles the pair by marching.
static int compare(ordering& o, int a, int b, int attempt)
{
    const curve_data& ra = o.records[a];
    const curve_data& rb = o.records[b];
    if (ra.class_ == rb.class_) return 2;
    const double d = rb.polar.angle - ra.polar.angle;
    // Directions at least a quarter turn apart either way round are ordered by angle alone.
    // Smaller differences, and those near a full turn such as 0.1 against 6.2, go on to the
    // distance test.
    if (d >= pi / 2 && d <= 3 * pi / 2) return 0;
    if (d <= -pi / 2 && d >= -3 * pi / 2) return 1;
    const double rho = std::min(ra.polar.radius, rb.polar.radius);
    if (std::fabs(ra.polar.radius - rb.polar.radius) > 0.01 * rho)
        ERR_report(module_name, file_label, "compare", ERR_warning, 0,
                   "Polar radii $f, $f differ, may get bad result for near-coi curves", ra.polar.radius,
                   rb.polar.radius);
    // The cross product of two unit directions is the sine of the angle between them; times the
    // smaller radius it is the gap between the curves there. At 0.01 rad and radius 0.02 that is
    // 0.0002, which must exceed the summed tolerances to count.
    const double separation = std::fabs(rb.polar.y * ra.polar.x - rb.polar.x * ra.polar.y) * rho;
    if (separation > ra.tolerance + rb.tolerance) return d > 0 ? 0 : 1;
    if (attempt == 1) {
        if (same_branch(o, a, b) == 0) return 2;
        return d >= 0 ? 3 : 4;
    }
    if (attempt == 2) return d >= 0 ? 3 : 4;
    // Curves that lie together but leave O in opposite ways are ordered by angle; marching along
    // one would not find the other beside it.
    if (same_branch(o, a, b) == 1) return d > 0 ? 0 : 1;
    return resolve_tangent_pair(o, a, b);
}

// Returns the position at which `item` belongs among first to last, or last + 1 when it follows
// them all. On the way it records ties and merges branches, so the call has effects beyond its
// result.
static int find_position(ordering& o, int item, int first, int last, int attempt)
{
    for (int k = first; k <= last; ++k) {
        const int a = representative(o, k);
        const int b = o.records[item].class_;
        const int c = compare(o, a, b, attempt);
        if (c == 1) return k;
        // The item's class absorbs the one already placed, so the item becomes the representative.
        // An undecided march also returns 2 and therefore ends here as one branch.
        if (c == 2 && a != b) merge_groups(o, b, a, true);
        if (c == 3 || c == 4) {
            ++o.records[a].ties;
            ++o.records[b].ties;
            merge_groups(o, b, a, false);
            if (c == 4) return k;
        }
    }
    return last + 1;
}

// Insertion sort of one run. Ties and groups are cleared first, so that what remains afterwards
// describes this sort only.
static void sort_run(ordering& o, int first, int last, int attempt)
{
    for (int p = first; p <= last; ++p) {
        const int rep = representative(o, p);
        o.records[rep].ties = 0;
        o.records[rep].group = rep;
    }
    for (int r = first + 1; r <= last; ++r) {
        const int item = o.order[r];
        const int pos = find_position(o, item, first, r - 1, attempt);
        // An item placed at position 0 is also the cyclic neighbour of the last sorted entry,
        // across the cut at angle 0. The second call is made for its ties and merges and its
        // result is dropped; at position r it meets the item itself, which changes nothing.
        if (pos == 0 && r - 1 >= 1) find_position(o, item, r - 1, r, attempt);
        if (pos != r) {
            for (int k = r; k > pos; --k) o.order[k] = o.order[k - 1];
            o.order[pos] = item;
        }
    }
}

// One pass: each tied run gets new polar points and is sorted again. Returns 0 when all curves are
// distinct and ordered, 1 when some were merged into one branch, 2 when ties remain, 3 when polar
// points could not be found.
static int order_attempt(ordering& o, int attempt)
{
    const int n = o.n;
    auto angle = [&](int k) { return o.records[representative(o, k)].polar.angle; };
    // Before the second pass, angle 0 is moved to the middle of the widest gap, so that a cluster
    // of close curves is not split between the two ends of the order.
    if (attempt == 2) {
        double g = 0;
        int at = 0;
        for (int k = 1; k < n; ++k) {
            const double gap = angle(k) - angle(k - 1);
            if (gap > g) g = gap, at = k;
        }
        // The gap across the cut, from the last curve round to the first. For angles 0.1, 0.2 and
        // 6.2 it is 0.18, while the widest inner gap is 6.0.
        const double w = two_pi - angle(n - 1) + angle(0);
        double reference;
        if (w > g || at == 0) {
            reference = angle(0) - std::max(w, g) / 2;
            if (reference < 0) reference += two_pi;
        } else {
            // In that example the reference becomes 6.2 - 3.0 = 3.2, and one rotation puts the
            // curve at 6.2 first. The new angles are 3.0, 3.18 and 3.28, again increasing.
            reference = angle(at) - g / 2;
            for (int i = 0; i < n - at; ++i) rotate_order(o.order, n);
        }
        // Stored so that points computed later use the same zero; the angles already held are
        // shifted to match just below.
        o.basis.reference = reference;
        for (int m = 0; m < n; ++m) {
            curve_data& r = o.records[m];
            if (r.class_ != m) continue;
            r.polar.angle -= reference;
            if (r.polar.angle < 0) r.polar.angle += two_pi;
        }
    }
    for (int pos = 0; pos < n;) {
        const int a = representative(o, pos);
        if (o.records[a].ties == 0) {
            ++pos;
            continue;
        }
        // Extends the run over following positions with the same group. In the first pass all
        // curves share group 1 and have non-zero ties, so the run is the whole set.
        int end = pos;
        while (end + 1 < n && o.records[representative(o, end + 1)].group == o.records[a].group) ++end;
        // A tied curve without a neighbour of its group keeps its ties, which makes the pass
        // return 2.
        if (end > pos) {
            if (!set_curve_data(o, pos, end, attempt, NULL_DOUBLE)) return 3;
            sort_run(o, pos, end, attempt);
        }
        pos = end + 1;
    }
    int result = 0;
    for (int m = 0; m < n; ++m) {
        const curve_data& r = o.records[m];
        if (r.class_ == m && r.ties != 0) result = 2;
        else if (r.class_ != m && result != 2) result = 1;
    }
    if (result != 2) return result;
    // Members of one group can end up with other curves between them. Those are drawn into the
    // group and marked tied, so for groups A B A the next pass sees one unbroken run of three.
    for (int k = 0; k + 1 < n; ++k) {
        const int a = representative(o, k);
        if (o.records[a].ties == 0) continue;
        int gap = -1;
        for (int i = k + 1; i < n; ++i) {
            const int p = representative(o, i);
            if (o.records[p].group != o.records[a].group) {
                if (gap < 0) gap = i;
            } else if (gap >= 0) {
                for (int q = gap; q < i; ++q) {
                    const int pr = representative(o, q);
                    ++o.records[a].ties;
                    ++o.records[pr].ties;
                    merge_groups(o, a, pr, false);
                }
                gap = -1;
            }
        }
    }
    return 2;
}

// ---------------------------------------------------------------------------
// Setting up
// ---------------------------------------------------------------------------

static int compute_basis(order_basis* basis, int n, const bounded_curve* curves, const bool* senses, svec* at)
{
    vector normal{};
    const int status = QSU_normal(&normal, at, true);
    if (status >= 2) return 1;
    if (status == 1) {
        vector pseudo{};
        node* s = at->surface;
        if (QSU_pseudo_normal(&pseudo, at)) {
            // Without a pseudo-normal on a torus or spun surface, the first curve's leaving
            // tangent stands in for the normal, turned round for a '-' surface. This needs the
            // other curves to leave to the same side, which the loop checks.
            normal = pseudo;
        } else if (type_of(s) == TORUS_nt || type_of(s) == SPUN_SURF_nt) {
            auto at_point = [&](int i) { return *(senses[i] ? curves[i].start : curves[i].end); };
            cvec c0 = at_point(0);
            vector t0{};
            if (QCU_handed_tangent(&t0, &c0, senses[0]) != 0 || dot(t0, t0) == 0) return 1;
            normal = sense_of(s) == '-' ? -t0 : t0;
            for (int i = 1; i < n; ++i) {
                cvec ci = at_point(i);
                vector ti{};
                if (QCU_handed_tangent(&ti, &ci, senses[i]) != 0 || dot(ti, ti) == 0) return 1;
                const double d = dot(ti, t0);
                if (std::fabs(d) > RES_linear() && d < 0) return 2;
            }
        } else {
            if (dot(normal, normal) == 0) return 1;
            ERR_report(module_name, file_label, "compute_basis", ERR_warning, 0,
                       "QSU_pseudo_normal failed. Using singular normal");
        }
    }
    basis->origin = at->pvec;
    basis->normal = normal;
    basis->quarter = MAT_perpendicular(normal);
    // The order of the product fixes the direction of turning. With the normal along z and
    // `quarter` along x, `zero` is -y, and going from -y to x is a counterclockwise quarter turn
    // about z.
    basis->zero = MAT_normalise(cross(basis->quarter, normal));
    basis->reference = 0;
    return 0;
}

// Returns 1 for a piece that has shrunk to O and so has no direction, 0 for a usable one. When the
// far end is also at O, the middle decides: a closed loop has it well away from O, a vanishing
// piece does not.
static int check_valid_segment(const cvec* start, const cvec* end, double curve_tolerance, double tolerance, bool sense,
                               vector point)
{
    const cvec* far = sense ? end : start;
    const double m = (curve_tolerance + tolerance) / 2;
    if (!coincide(far->pvec, point, m)) return 0;
    cvec s = *start, e = *end, middle{};
    if (QCU_mid_cvec(&middle, &s, &e, 3) == 4) {
        const bounded_curve piece{start, end};
        ERR_report(module_name, file_label, "check_valid_segment", ERR_warning, 0, "Mid cvec fail for $bounded_curve",
                   &piece);
        return 1;
    }
    if (coincide(middle.pvec, point, m)) return 1;
    return coincide(far->pvec, middle.pvec, curve_tolerance) ? 1 : 0;
}

namespace {

// The terminator hvecs of a LIMIT: the terminator and its neighbour; null
// unless it is a terminator holding both.
const hvec* terminator_hvecs(LIMIT_s* limit)
{
    // The length test comes before the hvecs are handed out, since callers read h[1] without
    // checking.
    if (limit == nullptr || limit->type != 'T' || DS_variable_length(limit) < 2) return nullptr;
    return GDS_hvecs(limit->hvec);
}

// Index of the curve whose terminator currently sets the working radius, by the end concerned. At
// most one of the two is set; -1 means none.
struct terminator_curves {
    int start = -1;
    int end = -1;
};

// Fills record j: its foot at O, its far end, its tolerance and flags, and, for intersection
// curves, any widening of the shared working radius.
void set_up_curve(ordering& o, int j, const bounded_curve* curves, const bool* senses, const double* tolerances,
                  bool* recovery, terminator_curves* terminators)
{
    curve_data& r = o.records[j];
    r = {};
    r.class_ = j;
    r.group = 1;
    // Non-zero on purpose: together with the common group it makes the first pass treat every
    // curve as tied and so compute its polar point.
    r.ties = o.n;
    r.sense = senses[j];
    r.tolerance = tolerances[j];
    const cvec* start = curves[j].start;
    const cvec* end = curves[j].end;
    node* curve = start->curve;
    r.silhouette = type_of(curve) == SILHOUETTE_nt;
    const bool ends_meet = coincide(start->pvec, end->pvec, RES_linear());
    r.periodic_closed = ends_meet && QCU_classify_curve(curve) == QCU_periodic;

    const vector O = o.basis.origin;
    const cvec* near = r.sense ? start : end;
    if (coincide(near->pvec, O, RES_linear())) {
        r.foot = *near;
        QCU_set_cvec(&r.base, near->curve, near->pvec, NULL_DOUBLE);
    } else {
        int code = 0;
        // The orthogonal relaxation is tried first, then a looser one, and finally the near end is
        // taken as it is, so that the record has a foot in every case.
        if (!REL_to_bounded_curve(&r.base, &code, start, end, O, 1, nullptr)) {
            if (REL_to_bounded_curve(&r.base, &code, start, end, O, 0, nullptr)) {
                ERR_report(module_name, file_label, "curves_order", ERR_warning, 0,
                           "Loose REL worked where orthogonal failed");
            } else {
                ERR_report(module_name, file_label, "curves_order", ERR_mild_internal, 0,
                           "failed to rel basis O to b-curve!");
                r.base = *near;
            }
        }
        r.foot = r.base;
    }
    // A full periodic curve returns to O, so its far end is its own foot. This stores the address
    // of a field of the record, which has to stay in place.
    r.far = r.periodic_closed ? &r.foot : (r.sense ? end : start);
    r.piece = r.sense ? CNS_bcurve_of_cvecs(&r.foot, r.far) : CNS_bcurve_of_cvecs(r.far, &r.foot);

    // On a closed but not periodic curve the seam point has two parameters. A base at the seam
    // takes the low one if the parameter grows on leaving O and the high one if it falls, so that
    // the first step goes into the piece.
    if (!r.periodic_closed && ends_meet) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        cvec seam{};
        if (space.range.low != NULL_DOUBLE && QCU_cvec_at_parm(&seam, nullptr, 0, space.range.low, curve) <= 2 &&
            coincide(r.base.pvec, seam.pvec, r.tolerance))
            r.base.t = r.sense == (sense_of(curve) == '+') ? space.range.low : space.range.high;
    }

    // Near a terminator the first polar point should be no closer than the terminator's stored
    // neighbour. The farthest such neighbour sets W and names its curve; a recovery run skips
    // this.
    if (type_of(curve) == INTERSECTION_nt && !*recovery) {
        auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
        const double radius = o.tolerance + r.tolerance;
        for (int which = 0; which < 2; ++which) {
            const hvec* h = terminator_hvecs(which == 0 ? intersection->start : intersection->end);
            if (h == nullptr || !coincide(h[0].pvec, O, radius)) continue;
            const double d = distance(O, h[1].pvec);
            if (d <= o.working_radius) continue;
            o.working_radius = d;
            if (which == 0)
                terminators->start = j, terminators->end = -1;
            else
                terminators->end = j, terminators->start = -1;
        }
        // Such a large radius may be the cause of a failure, so this asks QCU_curves_order for a
        // second run if the first one fails. It also makes the remaining curves of this run ignore
        // their terminators.
        if (o.working_radius > 0.001) {
            ERR_report(module_name, file_label, "curves_order", ERR_warning, 0,
                       "Safe radius is $f, probably fudging a second-order terminator", o.working_radius);
            *recovery = true;
        }
    }
}

void substitute_terminator(ordering& o, int j, bool at_start)
{
    if (j < 0) return;
    curve_data& r = o.records[j];
    node* curve = r.foot.curve;
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    const hvec* h = terminator_hvecs(at_start ? intersection->start : intersection->end);
    if (h == nullptr) return;
    const bool forward = sense_of(curve) == '+';
    // The stored neighbour is of use only if the piece leaves O at the terminator's end of the
    // curve: along the curve's own direction from its start, against it from its end.
    if (at_start ? r.sense != forward : r.sense == forward) return;
    r.use_terminator_point = true;
    QCU_set_cvec(&r.terminator_point, curve, h[1].pvec, h[1].t);
}

// The records in work memory, freed on every exit.
class record_block {
public:
    // Plain storage: no constructor runs for the records, so set_up_curve must assign each one
    // before it is read.
    explicit record_block(int n)
        : records_(static_cast<curve_data*>(DS_alloc(static_cast<int>(sizeof(curve_data)) * n, 2, nullptr)))
    {
    }
    ~record_block() { DS_free(records_); }
    // A copy would free the same block twice.
    record_block(const record_block&) = delete;
    record_block& operator=(const record_block&) = delete;
    curve_data* get() { return records_; }

private:
    curve_data* records_;
};

}  // namespace

// One complete ordering run. Returns 0 on success, 2 for opposing directions at a singular point,
// and 1 otherwise, which includes curves merged into one branch. `order` is overwritten even when
// the run fails.
static int curves_order(int* order, int* ambiguous, bool* recovery, int n, const bounded_curve* curves,
                        const bool* senses, vector point, node* surface, const double* tolerances, double tolerance,
                        bool check_point)
{
    *ambiguous = 0;
    double T = tolerance;
    svec at{};
    if (check_point) {
        if (!COI_pvec_surface_apprx(&at, point, surface, T + RES_linear() / 2, true)) {
            ERR_report(module_name, file_label, "curves_order", ERR_mild_internal, 0, "Pvec $v not coincident with $node",
                       point, surface);
            return 1;
        }
        // The origin is the point on the surface, so the offset of the given point is added to the
        // tolerance: 0.01 with a point 0.004 off the surface gives T = 0.014.
        T += distance(point, at.pvec);
    } else {
        QCU_set_svec(&at, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    }
    for (int k = 0; k < n; ++k) order[k] = k;

    ordering o{};
    o.order = order;
    o.n = n;
    o.surface = surface;
    o.tolerance = T;
    // W exceeds T by at least RES_linear, so that a first polar point at that distance is not
    // taken for O itself.
    o.working_radius = std::max(10 * RES_linear(), RES_linear() + T);
    const int basis = compute_basis(&o.basis, n, curves, senses, &at);
    if (basis != 0) return basis;

    record_block block(n);
    o.records = block.get();
    terminator_curves terminators;
    for (int j = 0; j < n; ++j) {
        set_up_curve(o, j, curves, senses, tolerances, recovery, &terminators);
        const curve_data& r = o.records[j];
        if (check_valid_segment(r.piece.start, r.piece.end, r.tolerance, T, r.sense, at.pvec) == 1) return 1;
    }
    // Done after all records are set up, because only then is it known which terminator was the
    // farthest.
    substitute_terminator(o, terminators.start, true);
    substitute_terminator(o, terminators.end, false);

    int result = order_attempt(o, 1);
    for (int attempt = 2; result == 2 && attempt <= 3; ++attempt) result = order_attempt(o, attempt);
    // Turns the cyclic order until curve 0 comes first, which makes the result independent of
    // where the cut at angle 0 fell. At most n turns are needed.
    for (int k = 0; k < n && order[0] != 0; ++k) rotate_order(order, n);
    for (int m = 0; m < n; ++m)
        if (o.records[m].reversed_comparison) *ambiguous = 1;
    return result == 0 ? 0 : 1;
}

// Returns 0 when the order was found. A single curve gives order[0] = 0 with result 1; for n of 0
// or less the result is 0 and `order` is left untouched.
int QCU_curves_order(int* order, int n, const bounded_curve* curves, const bool* into, vector point, node* surface,
                     const double* tolerances, double tolerance, bool check_point, int* ambiguous)
{
    if (ambiguous != nullptr) *ambiguous = 0;
    if (n < 2) {
        ERR_report(module_name, file_label, "QCU_curves_order", ERR_mild_interface, 0,
                   "How on earth am I going to order $d curves???", n);
        if (n == 1) order[0] = 0;
        return n == 1 ? 1 : 0;
    }
    // The pieces that leave the point at their start.
    DS_scratch_array<bool, 16> senses(n);
    for (int k = 0; k < n; ++k) senses.add(!into[k]);
    bool recovery = false;
    int found_ambiguous = 0;
    int result = curves_order(order, &found_ambiguous, &recovery, n, curves, senses.data(), point, surface, tolerances,
                              tolerance, check_point);
    // `recovery` stays true for the second call, so terminators no longer widen the working
    // radius. The call starts afresh, resetting the order and the ambiguity flag.
    if (result == 1 && recovery) {
        result = curves_order(order, &found_ambiguous, &recovery, n, curves, senses.data(), point, surface, tolerances,
                              tolerance, check_point);
        ERR_report(module_name, file_label, "QCU_curves_order", ERR_warning, 0,
                   result != 1 ? "Attempted recovery by ignoring terminator branches succeeded"
                               : "Attempted recovery by ignoring terminator branches failed");
    }
    // Set only along with a valid order; on failure the caller keeps the 0 written at entry.
    if (ambiguous != nullptr && result == 0) *ambiguous = found_ambiguous;
    return result;
}
