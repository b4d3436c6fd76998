// SIL_SPUN_SURF_ZEROS: the zeros of the silhouette function of a spun
// surface along its profile, and the silhouette points at them.
//
// A view (parallel direction or eye point) meets each parallel circle of a
// spun surface in two, one or no silhouette points: s(t) > 0 two, s(t) < 0
// none. The profile is marched from its start to its end; at each marched
// point s and a slope s' are formed, a change of sign of s is located by a
// bracketing root finder, and a turning point of s between two marched
// points is examined for a hidden pair of zeros. The step is steered
// towards the next zero.
//
// Invariants:
// - the zero list holds its entries in the order the march meets them, the
//   first and the last marched point always among them until tidying;
// - tidying never reads beyond the list, and a list of one entry gives no
//   zero;
// - zero entries and svec cells are work blocks of the caller's frame.
#include "kernel/facet/sil.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "SIL";
constexpr const char* file_label = "SIL_SPUN_SURF_ZEROS";
constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2.0 * std::numbers::pi;

// Bounds the walks along a zero list (the march makes at most three
// entries a step).
constexpr int zero_list_cap = 4 * MAR_step_cap + 8;

// End cases of the profile, from the surface's profile limits.
constexpr int end_case_periodic = 0;
constexpr int end_case_start_pole = 1;
constexpr int end_case_end_pole = 2;
constexpr int end_case_both_poles = 3;
constexpr int end_case_open = 4;

const SPUN_SURF_s* spun_of(node* surface) { return reinterpret_cast<const SPUN_SURF_s*>(surface); }

vector snapped(vector v)
{
    auto s = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {s(v.x), s(v.y), s(v.z)};
}

bool near_point(vector a, vector b)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// What both root-finder callbacks need.
struct silhouette_data {
    vector A;
    vector B;
    vector V;
    node* profile;
    bool x_axis;
    bool parallel;
};

// The state of one search.
struct zero_search {
    spun_zero* head;
    spun_zero* tail;
    double s;
    double previous_s;
    double slope;
    double previous_slope;
    double previous_t;
    silhouette_data data;
    const cvec* end;
    double scale;
    bool interpolate;
    int end_case;
    double largest_step;
    double smallest_step;
    box b;
    int entries;
    // +1 when the march runs up the profile's parameter, -1 when down
    // (sense '-'): the slopes kept are along the march.
    double direction;
};

// The geometry of a profile point: the foot F of Q on the axis and r = Q - F.
struct profile_point {
    vector Q;
    vector T;
    vector T2;
    vector F;
    vector r;
};

profile_point at_profile(vector Q, vector T, vector T2, vector A, vector B)
{
    const vector F = B + dot(Q - B, A) * A;
    return {Q, T, T2, F, Q - F};
}

double silhouette_function(vector A, vector r, vector F, vector T, vector V, bool x_axis, bool parallel)
{
    const double L = dot(A, T);
    const double M = dot(T, T);
    if (parallel) {
        const double a = dot(A, V);
        if (x_axis) return L * L - M * a * a;
        const double E = dot(r, r);
        if (E <= RES_angular()) return 0.0;
        const double Tr = dot(T, r);
        return L * L * (1.0 - a * a) - (Tr * a) * (Tr * a) / E;
    }
    const vector D = F - V;
    const double d = dot(A, D);
    const double E = dot(r, r);
    return L * L * (dot(D, D) - E) - M * d * d + 2.0 * L * d * dot(T, r);
}

double silhouette_slope(vector A, vector r, vector F, vector T, vector T2, vector V, bool x_axis, bool parallel)
{
    const double L = dot(A, T);
    const double AT2 = dot(A, T2);
    const double TT2 = dot(T, T2);
    if (parallel) {
        const double a = dot(A, V);
        if (x_axis) return L * AT2 - TT2 * a * a;
        const double E = dot(r, r);
        if (E <= RES_angular()) return 0.0;
        const vector T_perp = T - L * A;
        const double Tr = dot(T, r);
        const double rT_perp = dot(r, T_perp);
        const double numerator = 2.0 * E * E * (1.0 - a * a) * L * AT2 -
                                 2.0 * E * a * a * Tr * (dot(r, T2) + dot(T, T_perp)) +
                                 2.0 * a * a * Tr * Tr * rT_perp;
        return numerator / (E * E);
    }
    const vector D = F - V;
    const double d = dot(A, D);
    const double E = dot(r, r);
    const double Tr = dot(T, r);
    return (L * (dot(D, D) - E) + d * Tr) * AT2 + (2.0 * Tr - L * d) * L * L - TT2 * d * d + L * d * dot(r, T2);
}

// The profile at t with `n` derivatives; false when it cannot be evaluated.
bool evaluate_profile(profile_point* out, node* profile, double t, int n, vector A, vector B)
{
    cvec c{};
    vector derivatives[3] = {null_vector, null_vector, null_vector};
    if (QCU_cvec_at_parm(&c, derivatives, n, t, profile) == 4) return false;
    const vector T2 = n >= 2 && !vector_is_null(derivatives[2]) ? derivatives[2] : vector{0, 0, 0};
    *out = at_profile(derivatives[0], derivatives[1], T2, A, B);
    return !vector_is_null(out->Q) && !vector_is_null(out->T);
}

int silhouette_function_at(double* value, double t, void* data)
{
    const auto* d = static_cast<const silhouette_data*>(data);
    profile_point p{};
    if (!evaluate_profile(&p, d->profile, t, 1, d->A, d->B)) return 2;
    *value = silhouette_function(d->A, p.r, p.F, p.T, d->V, d->x_axis, d->parallel);
    return 0;
}

int silhouette_slope_at(double* value, double t, void* data)
{
    const auto* d = static_cast<const silhouette_data*>(data);
    profile_point p{};
    if (!evaluate_profile(&p, d->profile, t, 2, d->A, d->B)) return 2;
    *value = silhouette_slope(d->A, p.r, p.F, p.T, p.T2, d->V, d->x_axis, d->parallel);
    return 0;
}

int end_zero_code(double s, int end_case, bool at_end)
{
    if (end_case == end_case_both_poles || (!at_end && end_case == end_case_start_pole) ||
        (at_end && end_case == end_case_end_pole))
        return SIL_zero_pole;
    if (std::fabs(s) <= RES_relative) return SIL_zero_end_on_zero;
    if (s < 0.0) return SIL_zero_end_negative;
    return end_case == end_case_periodic ? SIL_zero_end_periodic : SIL_zero_end_positive;
}

int crossing_zero_code(double before, double after)
{
    if (after > -RES_linear() && before < 0.0) return SIL_zero_rising;
    if (after < RES_linear() && before > 0.0) return SIL_zero_falling;
    return SIL_zero_touching;
}

bool slope_turns(double s, double slope, double previous_slope)
{
    const double tol = RES_angular();
    if (s > 0.0) return previous_slope < -tol && slope > 0.0;
    if (s < 0.0) return previous_slope > tol && slope < 0.0;
    return false;
}

void append_zero(zero_search* z, double t, int code)
{
    auto* entry = static_cast<spun_zero*>(DS_alloc(int(sizeof(spun_zero)), 2, nullptr));
    *entry = {t, code, nullptr};
    if (z->tail == nullptr)
        z->head = entry;
    else
        z->tail->next = entry;
    z->tail = entry;
    ++z->entries;
}

// The zero of s between two marched parameters (in march order), with the
// values of s met before and after it.
void find_zero(zero_search* z, double t_from, double t_to, double before, double after)
{
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, t_from, t_to, z->scale, NULL_DOUBLE, silhouette_function_at, nullptr, nullptr,
                      z->interpolate, &z->data) != 0 ||
        root == NULL_DOUBLE)
        root = 0.5 * (t_from + t_to);
    append_zero(z, root, crossing_zero_code(before, after));
}

// A turning point of s between two marched parameters: a zero at it when s
// touches zero there, else the pair of zeros on either side when s changes
// sign at it; the one met first by the march is appended first.
void analyse_turning_pt(zero_search* z, double t_from, double t_to, double previous_s, double s)
{
    double turn = NULL_DOUBLE;
    if (REL_two_point(&turn, t_from, t_to, z->scale, NULL_DOUBLE, silhouette_slope_at, nullptr, nullptr,
                      z->interpolate, &z->data) != 0 ||
        turn == NULL_DOUBLE)
        turn = 0.5 * (t_from + t_to);
    profile_point p{};
    if (!evaluate_profile(&p, z->data.profile, turn, 1, z->data.A, z->data.B)) {
        ERR_report(module_name, file_label, "analyse_turning_pt", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm UNSUCCESSFUL!!Adding no zero in supplied interval");
        return;
    }
    const double s_turn = silhouette_function(z->data.A, p.r, p.F, p.T, z->data.V, z->data.x_axis, z->data.parallel);
    if (std::fabs(s_turn) <= RES_relative) {
        append_zero(z, turn, SIL_zero_touching);
    } else if ((previous_s > 0.0 && s_turn < 0.0) || (previous_s <= 0.0 && s_turn > 0.0)) {
        find_zero(z, t_from, turn, previous_s, s_turn);
        find_zero(z, turn, t_to, s_turn, s);
    }
}

// The step-control callback of the march: looks for zeros between the
// previous marched point and this one and steers the next step.
int mar_ext(MAR_controls* controls, MAR_step** ring, void* user_data)
{
    auto* z = static_cast<zero_search*>(user_data);
    const MAR_step* step = ring[0];
    const bool first = step->index == 0;
    const double t = step->parameter != NULL_DOUBLE ? step->parameter : step->cvec->t;
    silhouette_data& d = z->data;

    profile_point p{};
    double slope = 0.0;
    if (evaluate_profile(&p, d.profile, t, 2, d.A, d.B)) {
        slope = silhouette_slope(d.A, p.r, p.F, p.T, p.T2, d.V, d.x_axis, d.parallel);
    } else {
        ERR_report(module_name, file_label, "mar_ext", ERR_mild_internal, 0, "QCU_cvec_at_parm was unsuccessful");
        vector T = step->tangent;
        if (vector_is_null(T)) T = {0, 0, 0};
        if (reinterpret_cast<const LINE_s*>(d.profile)->sense != '+') T = -1.0 * T;
        p = at_profile(step->cvec->pvec, T, {0, 0, 0}, d.A, d.B);
        // Without a second derivative the slope tells nothing: the step
        // falls back on the largest one.
        slope = 0.0;
    }
    const double s = silhouette_function(d.A, p.r, p.F, p.T, d.V, d.x_axis, d.parallel);
    slope *= z->direction;

    bool located = false;
    bool checks = true;
    if (first) {
        z->s = z->previous_s = s;
        z->slope = z->previous_slope = slope;
        z->previous_t = t;
        const int code = end_zero_code(s, z->end_case, false);
        append_zero(z, t, code);
        if (code == SIL_zero_end_on_zero || code == SIL_zero_pole) checks = false;
    } else {
        z->previous_s = z->s;
        z->previous_slope = z->slope;
        z->s = s;
        z->slope = slope;
    }
    const double previous_t = z->previous_t;

    if (checks && !first) {
        if (std::fabs(s) <= RES_relative) {
            if (near_point(p.Q, z->end->pvec))
                append_zero(z, t, end_zero_code(s, z->end_case, true));
            else
                append_zero(z, t, crossing_zero_code(z->previous_s, s));
        } else if (std::fabs(z->previous_s) > RES_relative && z->previous_s * s < 0.0) {
            find_zero(z, previous_t, t, z->previous_s, s);
            controls->max_step = z->smallest_step;
            located = true;
        } else if (slope_turns(s, slope, z->previous_slope)) {
            analyse_turning_pt(z, previous_t, t, z->previous_s, s);
        }
    }

    if (!located) {
        const double q = std::fabs(slope) > RES_relative ? -s / slope : -RES_size();
        if (q > 0.0) {
            const double speed = std::max(std::sqrt(dot(p.T, p.T)), 1e-10);
            controls->max_step = std::clamp(q / speed, z->smallest_step, z->largest_step);
        } else {
            controls->max_step = COI_pvec_in_box(step->cvec->pvec, z->b, NULL_DOUBLE) ? z->largest_step : NULL_DOUBLE;
        }
    }
    controls->changed = 1;

    if (!first && near_point(p.Q, z->end->pvec) && std::fabs(s) > RES_relative)
        append_zero(z, t, end_zero_code(s, z->end_case, true));
    z->previous_t = t;
    return MAR_accept;
}

// The entry before the tail (null when the tail is the head).
spun_zero* before_tail(const zero_search* z)
{
    spun_zero* e = z->head;
    for (int n = 0; e != nullptr && e->next != z->tail && n < zero_list_cap; ++n) e = e->next;
    return e != nullptr && e->next == z->tail ? e : nullptr;
}

void tidy_zero_list(zero_search* z)
{
    if (z->head == nullptr) return;
    if (z->head == z->tail) {
        DS_free(z->head);
        z->head = z->tail = nullptr;
        return;
    }
    spun_zero* next = z->head->next;
    spun_zero* before = before_tail(z);
    if (z->head->code == SIL_zero_end_on_zero)
        z->head->code = next->code == SIL_zero_falling ? SIL_zero_rising : SIL_zero_falling;
    if (z->tail->code == SIL_zero_end_on_zero)
        z->tail->code = before != nullptr && before->code == SIL_zero_rising ? SIL_zero_falling : SIL_zero_rising;

    const int head_code = z->head->code;
    const int tail_code = z->tail->code;
    const int next_code = next->code;
    const int before_code = before != nullptr ? before->code : -1;
    const bool periodic = z->end_case == end_case_periodic;
    const bool head_goes = head_code == SIL_zero_end_negative || head_code == SIL_zero_falling ||
                           (head_code == SIL_zero_pole &&
                            (next_code == SIL_zero_rising || next_code == SIL_zero_end_negative)) ||
                           (periodic && (head_code == SIL_zero_end_periodic || tail_code == SIL_zero_touching));
    const bool tail_goes = tail_code == SIL_zero_end_negative || tail_code == SIL_zero_rising ||
                           (tail_code == SIL_zero_pole &&
                            (before_code == SIL_zero_falling || before_code == SIL_zero_end_negative)) ||
                           (tail_code == SIL_zero_end_periodic && periodic);
    if (head_goes) {
        spun_zero* old = z->head;
        z->head = old->next;
        DS_free(old);
        if (z->head == nullptr) z->tail = nullptr;
    }
    if (z->head != nullptr && tail_goes) {
        spun_zero* new_tail = z->head == z->tail ? nullptr : before_tail(z);
        DS_free(z->tail);
        z->tail = new_tail;
        if (new_tail == nullptr)
            z->head = nullptr;
        else
            new_tail->next = nullptr;
    }
}

void free_zeros(spun_zero* head)
{
    for (int n = 0; head != nullptr && n < zero_list_cap; ++n) {
        spun_zero* next = head->next;
        DS_free(head);
        head = next;
    }
}

int end_case_of(const SPUN_SURF_s* spun)
{
    const bool start = spun->start_param != NULL_DOUBLE;
    const bool end = spun->end_param != NULL_DOUBLE;
    if (start && end) return end_case_both_poles;
    if (start) return end_case_start_pole;
    if (end) return end_case_end_pole;
    QCU_p_space_class space{};
    space.start = -1;
    QCU_classify_p_space(&space, spun->profile);
    return space.start == 0 ? end_case_periodic : end_case_open;
}

double diagonal_of(box b)
{
    if (b.x.low == NULL_DOUBLE || b.y.low == NULL_DOUBLE || b.z.low == NULL_DOUBLE || b.x.high == NULL_DOUBLE ||
        b.y.high == NULL_DOUBLE || b.z.high == NULL_DOUBLE)
        b = RES_size_box();
    const double dx = b.x.high - b.x.low, dy = b.y.high - b.y.low, dz = b.z.high - b.z.low;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ------------------------------------------------------------ silhouette angles

// The direction from which the surface's v is measured at the profile
// point: from the axis towards the point (the surface's evaluation puts
// v = 0 there), the x axis when the point lies on the axis.
vector angle_origin(const SPUN_SURF_s* spun, vector r, vector A)
{
    const double length = std::sqrt(dot(r, r));
    if (length > RES_linear()) return (1.0 / length) * r;
    if (!vector_is_null(spun->x_axis)) return spun->x_axis;
    return MAT_perpendicular(A);
}

// v in [0, 2 pi].
double into_turn(double v)
{
    for (int n = 0; v > two_pi && n < 8; ++n) v -= two_pi;
    for (int n = 0; v < 0.0 && n < 8; ++n) v += two_pi;
    return v;
}

// The two angles where the lines from the point w (measured from the
// circle's centre, its component along the axis removed) touch the circle
// of radius rho, psi either side of the direction of w; a w inside the
// circle gives one angle twice. A null psi: w lies infinitely far away
// (a quarter turn either side).
void touching_angles(double* v1, double* v2, vector X, vector A, vector w_perp, double rho, double psi)
{
    const double w_length = std::sqrt(dot(w_perp, w_perp));
    const vector w_unit = w_length > 0.0 ? (1.0 / w_length) * w_perp : X;
    double cross_length = 0.0, cosine = 0.0;
    MAT_cross_length_and_dot(cross_length, cosine, X, w_unit);
    double phi = std::fabs(cosine) <= RES_relative ? pi / 2 : std::atan2(cross_length, cosine);
    if (dot(cross(A, X), w_perp) < 0.0) phi = two_pi - phi;
    if (psi == NULL_DOUBLE) psi = std::atan2(AGA_sqrt(w_length * w_length - rho * rho), rho);
    *v2 = into_turn(phi + psi);
    *v1 = *v2 - 2.0 * psi;
    for (int n = 0; *v1 < 0.0 && n < 8; ++n) *v1 += two_pi;
}

// The angles of the silhouette points on the circle of the profile point;
// true when there is one point (v2 repeats v1).
bool silhouette_angles(double* v1, double* v2, const profile_point& p, const SPUN_SURF_s* spun,
                       const SIL_spun_view* view, int code)
{
    const vector A = spun->axis;
    const vector V = view->V;
    const vector r = p.r;
    const vector T = p.T;
    const vector Axr = cross(A, r);
    const double AT = dot(A, T);
    const double rT = dot(r, T);
    double C, P, H;
    if (view->parallel) {
        const double a = dot(V, A);
        if (std::fabs(a) <= RES_linear()) {
            *v1 = std::atan2(dot(r, V), dot(r, cross(A, V)));
            *v2 = *v1 + pi;
            return false;
        }
        if (std::fabs(std::fabs(a) - 1.0) <= RES_linear()) {
            *v1 = *v2 = 0.0;
            return true;
        }
        C = AT * dot(r, V) + rT * a;
        P = -AT * dot(Axr, V);
        H = rT * a - AT * dot(r, V);
    } else {
        const vector D = p.F - V;
        const double AD = dot(A, D);
        C = AD * rT + AT * dot(D, r) - AT * dot(r, r);
        P = -AT * dot(Axr, D);
        H = AD * rT - AT * dot(D, r) - AT * dot(r, r);
    }
    const vector X = angle_origin(spun, r, A);
    switch (code) {
    case SIL_zero_end_positive: {
        const double root = AGA_sqrt(P * P - H * C);
        *v1 = 2.0 * std::atan2(root - P, C);
        *v2 = 2.0 * std::atan2(-P - root, C);
        return false;
    }
    case SIL_zero_pole: *v1 = *v2 = 0.0; return true;
    case SIL_zero_touching: {
        const vector G = MAT_project_point_on_line(p.Q, p.F, A);
        const vector QG = p.Q - G;
        const double rho = std::sqrt(dot(QG, QG));
        if (view->parallel) {
            // The eye far back against the view direction: the touching
            // lines run along V, a quarter turn either side of -V.
            touching_angles(v1, v2, X, A, -(V - dot(V, A) * A), rho, pi / 2);
        } else {
            const vector w = V - G;
            touching_angles(v1, v2, X, A, w - dot(w, A) * A, rho, NULL_DOUBLE);
        }
        return false;
    }
    default: break;
    }
    const vector W = snapped(cross(A, X));
    const vector V_dash = snapped(view->parallel ? V : p.F - V);
    const double WV = dot(W, V_dash);
    const double ang2 = RES_angular_squared();
    if (WV * WV <= dot(W, W) * dot(V_dash, V_dash) * ang2) {
        const vector Y = snapped(view->parallel ? V : p.Q - V);
        const vector Ts = snapped(T);
        const vector TxY = snapped(cross(Ts, Y));
        *v1 = *v2 = dot(TxY, TxY) <= dot(Y, Y) * dot(Ts, Ts) * ang2 ? 0.0 : pi;
        return true;
    }
    *v1 = *v2 = 2.0 * std::atan2(-P, C);
    return true;
}

void null_svec(svec* s) { QCU_set_svec(s, nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE); }

bool eval_svecs(svec* first, svec* second, bool* single, double t, const SIL_spun_view* view, int code,
                node* surface)
{
    const SPUN_SURF_s* spun = spun_of(surface);
    profile_point p{};
    if (!evaluate_profile(&p, spun->profile, t, 2, spun->axis, spun->base)) {
        ERR_report(module_name, file_label, "eval_svecs", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm NOT successful. Unable to eval svec");
        null_svec(first);
        null_svec(second);
        return false;
    }
    double v1 = 0.0, v2 = 0.0;
    *single = silhouette_angles(&v1, &v2, p, spun, view, code);
    if (*single) {
        if (QSU_svec_at_parms(first, nullptr, 0, 0, t, v1, surface, false, false) == 0) {
            *second = *first;
            return true;
        }
    } else if (QSU_svec_at_parms(first, nullptr, 0, 0, t, v1, surface, false, false) == 0 &&
               QSU_svec_at_parms(second, nullptr, 0, 0, t, v2, surface, false, false) == 0) {
        return true;
    }
    ERR_report(module_name, file_label, "eval_svecs", ERR_mild_internal, 0,
               "QSU_svec_at_parms NOT successful. Unable to eval svec");
    null_svec(first);
    null_svec(second);
    return false;
}

SIL_svec_cell* push_cell(SIL_svec_cell* list, const svec& s)
{
    auto* cell = static_cast<SIL_svec_cell*>(DS_alloc(int(sizeof(SIL_svec_cell)), 2, nullptr));
    cell->svec = QCU_new_svec(s.surface, s.pvec, s.u, s.v);
    cell->next = list;
    return cell;
}

}  // namespace

SIL_svec_cell* make_new_svec(SIL_svec_cell* list, const spun_zero* zero, const SIL_spun_view* view, node* surface)
{
    svec first{}, second{};
    bool single = false;
    if (!eval_svecs(&first, &second, &single, zero->t, view, zero->code, surface))
        ERR_report(module_name, file_label, "make_new_svec", ERR_severe, 0, "SIL failed");
    list = push_cell(list, first);
    if (!single) list = push_cell(list, second);
    return list;
}

spun_zero* SIL__spun_surf_zeros(node* surface, box b, bool parallel, vector V)
{
    const SPUN_SURF_s* spun = spun_of(surface);
    cvec start{}, end{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    if (spun->start_param != NULL_DOUBLE) start.t = spun->start_param;
    if (spun->end_param != NULL_DOUBLE) end.t = spun->end_param;

    zero_search z{};
    z.head = z.tail = nullptr;
    z.data = {spun->axis, spun->base, V, spun->profile, CNS_spun_has_x_axis(spun), parallel};
    z.end = &end;
    z.scale = QCU_parameter_scale(spun->profile);
    if (z.scale == NULL_DOUBLE || !(z.scale > 0.0)) z.scale = 1.0;
    QCU_p_space_class space{};
    space.closed_form = true;
    QCU_classify_p_space(&space, spun->profile);
    z.interpolate = space.closed_form;
    z.end_case = end_case_of(spun);
    const double g = diagonal_of(b);
    z.largest_step = g / 2;
    z.smallest_step = 0.005 * g;
    z.b = b;
    z.direction = reinterpret_cast<const LINE_s*>(spun->profile)->sense == '-' ? -1.0 : 1.0;

    MAR_controls controls{NULL_DOUBLE, 0.4, z.largest_step, 0, 0};
    MAR_step_request request{};
    request.tangent = 1;
    request.history = 1;
    request.parameter = 0;
    MAR_result result{};
    MAR_control(&result, &start, &end, &controls, nullptr, &request, mar_ext, &z);
    if (result.status != MAR_stopped_at_end) {
        ERR_report(module_name, file_label, "SIL__spun_surf_zeros", ERR_mild_internal, 0,
                   "Dangerous stop code from MAR");
        free_zeros(z.head);
        return nullptr;
    }
    tidy_zero_list(&z);
    return z.head;
}

SIL_svec_cell* SIL_spun_surf_zero_svecs(node* surface, box b, bool parallel, vector V)
{
    const SIL_spun_view view{static_cast<unsigned char>(parallel ? 1 : 0), V};
    SIL_svec_cell* list = nullptr;
    spun_zero* zero = SIL__spun_surf_zeros(surface, b, parallel, V);
    for (int n = 0; zero != nullptr && n < zero_list_cap; ++n, zero = zero->next)
        list = make_new_svec(list, zero, &view, surface);
    return list;
}
