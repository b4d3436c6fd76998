// Tangent singularities along a curve on which two surfaces touch: the
// points where the surfaces stop lying on one side of each other and start
// to cross, found by marching the curve and watching the sign of the
// relative normal curvature across it.
//
// Invariants: the relative orientation of the normals is decided once per
// search and then kept; the result cvecs live in work memory and belong to
// the caller; the seam of a closed conic is moved at most ten times.
#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TANGENT_SINGS";

// This is 2π/3 radians, so one move carries the seam 120 degrees round: from t = 0 to about 2.094,
// then to about 4.189.
constexpr double third_of_a_turn = 2.0943951023931953;
constexpr double flat_trend = 72.0 * 2.220446049250313e-16;  // 72 x 2^-52
constexpr int rebound_depth_limit = 10;

// The zero band of the relative curvature.
double zero_band() { return 1.0 / (10.0 * RES_size()); }

// The band includes its edges, so f equal to k or -k still gives 0. If RES_size() were 1000, k
// would be 1e-4: 2e-4 gives 1, -2e-4 gives -1 and 5e-5 gives 0. Callers sort out NULL_DOUBLE
// first, since it is a marker and has no meaningful sign.
int band_sign(double f)
{
    const double k = zero_band();
    if (f > k) return 1;
    if (f < -k) return -1;
    return 0;
}

struct sing_item {
    // Null marks a place held for the start of the curve; it is filled by the first singularity
    // found, or skipped when the results are counted.
    cvec* at;
    sing_item* next;
};

// What the marching callback keeps between points.
struct sing_monitor {
    sing_item* head;
    // Once the march is past its first point, this and previous_t change only at points outside
    // the zero band, so together they are the last place with a definite sign.
    double previous;
    double before_previous;
    double previous_t;
    // 2 for flat or not yet known, 1 for falling, 0 for rising.
    int trend;
    sing_item* tail;
    // Compared with points at the end of the march, to tell a curve lying wholly in the band from
    // one that merely enters it.
    int band_count;
    int points;
    cvec* start;
    cvec* end;
    node* surface_1;
    node* surface_2;
    double scale;
    bool closed_form;
    int orientation;
};

sing_item* push_item(sing_monitor* m, cvec* at)
{
    auto* item = static_cast<sing_item*>(DS_alloc(int(sizeof(sing_item)), 2, nullptr));
    item->at = at;
    item->next = nullptr;
    if (m->tail == nullptr)
        m->head = item;
    else
        m->tail->next = item;
    m->tail = item;
    return item;
}

// Frees the cvecs as well as the links, so it suits only a list whose points will not be handed
// out. Clearing head and tail lets later walks see an empty list.
void free_items(sing_monitor* m)
{
    for (sing_item* i = m->head; i != nullptr;) {
        sing_item* next = i->next;
        if (i->at != nullptr) DS_free(i->at);
        DS_free(i);
        i = next;
    }
    m->head = m->tail = nullptr;
}

// The root search's function: the relative curvature at curve parameter t.
struct root_data {
    node* curve;
    node* surface_1;
    node* surface_2;
    int* orientation;
};

// Returns 0 with the value set, or 2 with the value untouched when the curve, its tangent or the
// curvature cannot be evaluated.
int rel_ext(double* value, double t, void* data)
{
    auto* d = static_cast<root_data*>(data);
    cvec at{};
    vector derivatives[2]{};
    const int code = QCU_cvec_at_parm(&at, derivatives, 1, t, d->curve);
    const char* format = nullptr;
    if (code == 1 || code == 2)
        format = "No derivatives returned at parameter $f on curve $=node";
    else if (code == 3)
        format = "Out of range at parameter $f on curve $=node";
    else if (code == 4)
        format = "Complete failure at parameter $f on curve $=node";
    if (format != nullptr) {
        ERR_report(module_name, file_label, "rel_ext", ERR_mild_internal, 0, format, t, d->curve);
        return 2;
    }
    vector tangent = derivatives[1];
    if (ISS__sense(d->curve) == '-') tangent = -1.0 * tangent;
    if (dot(tangent, tangent) <= 0.0) return 2;
    tangent = MAT_normalise(tangent);
    const double f = evaluate_fn_value(d->orientation, &at, tangent, d->surface_1, d->surface_2);
    if (f == NULL_DOUBLE) return 2;
    *value = f;
    return 0;
}

// Expects the relative curvature to have opposite signs at t_a and t_b. If the root search or the
// evaluation at the root fails, the list is left as it was.
void locate_tangent_sing(sing_monitor* m, double t_a, double t_b, node* curve)
{
    root_data data{curve, m->surface_1, m->surface_2, &m->orientation};
    const double scale = m->scale == NULL_DOUBLE || m->scale <= 0.0 ? 1.0 : m->scale;
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, t_a, t_b, scale, NULL_DOUBLE, rel_ext, nullptr, nullptr, true, &data) != 0) return;
    cvec at{};
    // Codes 1 and 2 mean only that derivatives are lacking, and none are asked for here, so the
    // point is still usable.
    if (QCU_cvec_at_parm(&at, nullptr, 0, root, curve) > 2) return;
    cvec* made = QCU_new_cvec(at.curve, at.pvec, at.t);
    // The tail is empty only while the start's place is the sole item. A first root r1 turns the
    // list from [null] into [r1]; a second makes it [r1, r2].
    if (m->tail != nullptr && m->tail->at == nullptr)
        m->tail->at = made;
    else
        push_item(m, made);
}

// Called for the points of the march in order, it accepts each one and only gathers state, so it
// does not steer the march.
int tangent_sing_monitor(MAR_controls*, MAR_step** ring, void* data)
{
    auto* m = static_cast<sing_monitor*>(data);
    const MAR_step* step = ring[0];
    cvec* at = step->cvec;
    const vector t = step->tangent;
    const double f = dot(t, t) > 0.0 ? evaluate_fn_value(&m->orientation, at, MAT_normalise(t), m->surface_1,
                                                         m->surface_2)
                                     : NULL_DOUBLE;
    const int c = f == NULL_DOUBLE ? 0 : band_sign(f);
    const double linear = RES_linear();
    ++m->points;

    if (m->points == 1) {
        sing_item* first = push_item(m, nullptr);
        m->previous = m->before_previous = f;
        m->previous_t = step->parameter;
        m->trend = 2;
        m->band_count = c == 0 ? 1 : 0;
        // A start inside the band is itself a singularity. Its value has band sign 0, so the next
        // point outside the band cannot pair with it and report the same place again.
        if (c == 0 && f != NULL_DOUBLE) first->at = QCU_new_cvec(at->curve, at->pvec, at->t);
        return MAR_accept;
    }
    // Leaving previous alone here lets a later sign change be bracketed across the point that had
    // no value.
    if (f == NULL_DOUBLE) return MAR_accept;
    if (c != 0) {
        // Points inside the band do not replace previous. With values 3k, 0.5k, -2k at t = 1, 2,
        // 3, the third point starts a root search over 1 to 3; with 3k, 0.5k, 2k the surfaces
        // touch more closely but do not cross, and nothing is recorded.
        if (m->previous != NULL_DOUBLE && band_sign(m->previous) == -c && m->previous_t != NULL_DOUBLE &&
            step->parameter != NULL_DOUBLE)
            locate_tangent_sing(m, m->previous_t, step->parameter, at->curve);
        if (std::fabs(f - m->previous) <= flat_trend)
            m->trend = 2;
        else
            m->trend = f < m->previous ? 1 : 0;
        m->before_previous = m->previous;
        m->previous = f;
        m->previous_t = step->parameter;
        return MAR_accept;
    }
    ++m->band_count;
    const bool at_end = ISS__points_coincide(at->pvec, m->end->pvec, linear);
    // A point without a value after the first raises points but not band_count, so it prevents
    // this match. Without this exit, a start recorded from the band would be returned as a
    // singularity.
    if (m->band_count == m->points && at_end) {
        free_items(m);  // the surfaces keep the same curvature along the whole curve
        return MAR_accept;
    }
    // On a closed curve the end is the start again, which the first point has already dealt with,
    // so only an open curve records its end here.
    if (at_end && !ISS__points_coincide(at->pvec, m->start->pvec, linear)) {
        cvec* made = QCU_new_cvec(at->curve, at->pvec, at->t);
        if (m->head != nullptr && m->head->at == nullptr)
            m->head->at = made;
        else
            push_item(m, made);
    }
    return MAR_accept;
}
}  // namespace

// Compares the normal curvatures of both surfaces in the direction square to the curve within the
// tangent plane. NULL_DOUBLE means no value could be formed; the orientation is written only while
// it is unset.
double evaluate_fn_value(int* orientation, cvec* c, vector tangent, node* surface_1, node* surface_2)
{
    svec s1{}, s2{};
    if (QCS_svec_from_cvec(&s1, surface_1, c) == 2 || QCS_svec_from_cvec(&s2, surface_2, c) == 2) return NULL_DOUBLE;
    vector n1{}, n2{};
    if (*orientation == ISS_orientation_unset) {
        const int r1 = QSU_normal(&n1, &s1, true);
        const int r2 = QSU_normal(&n2, &s2, true);
        if (r1 == 2 || r2 == 2) {
            ERR_report(module_name, file_label, "evaluate_fn_value", ERR_mild_internal, 0, "QSU_normal Failed !!");
            return NULL_DOUBLE;
        }
        // Deciding the orientation needs two ordinary normals. A singular one is refused here
        // because the sign chosen now governs all later values of the search.
        if (r1 != 0 || r2 != 0) return NULL_DOUBLE;
        const double d = dot(n1, n2);
        // For unit normals, 0.5 is the cosine of 60 degrees. Normals nearer to square than that
        // decide nothing, and the next call tries again.
        if (d > 0.5)
            *orientation = 1;
        else if (d < -0.5)
            *orientation = -1;
        if (*orientation == ISS_orientation_unset) return NULL_DOUBLE;
    } else if (QSU_normal(&n1, &s1, true) > 1) {
        // Only status 2 is a failure; a normal found at a singular point
        // (status 1) is used like any other.
        return NULL_DOUBLE;
    }
    const vector across = cross(n1, tangent);
    if (dot(across, across) <= 0.0) return NULL_DOUBLE;
    const vector w = MAT_normalise(across);
    double k1 = 0.0, k2 = 0.0;
    if (QSU_normal_curvature(&k1, &s1, w) != 0 || QSU_normal_curvature(&k2, &s2, w) != 0) return NULL_DOUBLE;
    // The orientation brings k2 to the side of the first normal. With opposed normals, k1 = 0.2
    // and k2 = -0.2 give 0.2 - (-1)(-0.2) = 0, meaning equal bending.
    return k1 - double(*orientation) * k2;
}

// Moves the seam of a full circle or ellipse until the relative curvature there is clearly
// non-zero, so that the march does not begin on a singularity. It overwrites start and end in
// place; open arcs and other curve types are left alone.
void consider_re_bounding_curve(cvec* start, cvec* end, node* surface_1, node* surface_2, int depth)
{
    for (int level = depth;; ++level) {
        if (level > rebound_depth_limit) {
            ERR_report(module_name, file_label, "consider_re_bounding_curve", ERR_warning, 0,
                       "Too hard to rebound curve at non-solution points");
            return;
        }
        const int type = DS_node_type(start->curve);
        if (type != CIRCLE_nt && type != ELLIPSE_nt) return;
        if (!ISS__points_coincide(start->pvec, end->pvec, RES_linear())) return;
        vector tangent{};
        // Kept local, so that trial seams do not fix the orientation used by the search itself.
        int orientation = ISS_orientation_unset;
        if (QCU_tangent(&tangent, start) == 0) {
            const double f = evaluate_fn_value(&orientation, start, tangent, surface_1, surface_2);
            if (f != NULL_DOUBLE && band_sign(f) != 0) return;  // the seam is a proper place
        }
        QCU_parameterise_cvec(start, 1);
        if (start->t == NULL_DOUBLE) return;
        cvec moved{};
        // The same point goes into both start and end, which keeps the curve closed for the
        // coincidence test on the next pass.
        if (QCU_cvec_at_parm(&moved, nullptr, 0, start->t + third_of_a_turn, start->curve) > 2) return;
        *start = moved;
        *end = moved;
    }
}

// Returns the singularities in marching order, or null with a count of 0 when there are none. The
// caller's start and end may come back moved.
cvec** ISS_get_tangent_sings(int* count, cvec* start, cvec* end, node* surface_1, node* surface_2)
{
    *count = 0;
    // Must come before the march, which runs between these ends and whose monitor compares points
    // with them.
    consider_re_bounding_curve(start, end, surface_1, surface_2, 1);

    sing_monitor m{};
    m.head = m.tail = nullptr;
    m.previous = m.before_previous = m.previous_t = NULL_DOUBLE;
    m.start = start;
    m.end = end;
    m.surface_1 = surface_1;
    m.surface_2 = surface_2;
    m.scale = QCU_parameter_scale(start->curve);
    QCU_p_space_class p_space{};
    QCU_classify_p_space(&p_space, start->curve);
    m.closed_form = p_space.closed_form;
    m.orientation = ISS_orientation_unset;

    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_step_request request{};
    // The monitor needs the tangent at each step, because without one it cannot form the relative
    // curvature.
    request.tangent = 1;
    request.parameter = 0;
    MAR_result result{};
    MAR_control(&result, start, end, &controls, nullptr, &request, tangent_sing_monitor, &m);

    int n = 0;
    for (sing_item* i = m.head; i != nullptr; i = i->next)
        if (i->at != nullptr) ++n;
    cvec** points = nullptr;
    if (n > 0) {
        points = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * n, 2, nullptr));
        int k = 0;
        for (sing_item* i = m.head; i != nullptr; i = i->next)
            if (i->at != nullptr) points[k++] = i->at;
    }
    // Only the links are freed, since the cvecs now belong to the returned array; free_items would
    // destroy them.
    for (sing_item* i = m.head; i != nullptr;) {
        sing_item* next = i->next;
        DS_free(i);
        i = next;
    }
    *count = n;
    return points;
}
