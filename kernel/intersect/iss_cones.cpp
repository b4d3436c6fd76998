// Two cones. How the axes lie decides: parallel axes (coaxial cones meet
// in a circle, at the apex or not at all; cones on distinct parallel axes
// share at most a generator through both apices), axes that meet at a
// common apex (generator lines through it), axes that meet with distinct
// apices (the generator through both apices when each lies on the other
// cone, with the residual ellipse that touches it), and skew axes (the
// general method, told of an apex lying on the other cone).
//
// Invariants: results are only added to the lists; a line through both
// apices is rooted by one rule (`line_root`); every pair at an apex that
// the general method is asked to trace from stays in the terminator points
// whatever its branch search answered; a known-terminators record says
// state 3 only when its terminator list holds the branches found.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* int_axes_label = "ISS_TWO_CONES_INT_AXES";
constexpr const char* parallel_label = "ISS_TWO_CONES_PARALLEL";

// Smallest minor/major ratio of an ellipse built in closed form.
constexpr double thinnest_conic = 0.0002;

node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector unit(vector v)
{
    const double l = length_of(v);
    return l > 0.0 ? (1.0 / l) * v : v;
}

struct cone_data {
    node* surface;
    vector origin, axis, apex;
    double radius, s, c;
    char sense;
};

cone_data data_of(node* cone)
{
    const auto* k = reinterpret_cast<CONE_s*>(cone);
    return {cone, k->pvec, k->axis, ISS__cone_apex(cone), k->radius, k->sin_half_angle, k->cos_half_angle, k->sense};
}

bool within_size(vector p)
{
    const double size = RES_size();
    return std::fabs(p.x) <= size && std::fabs(p.y) <= size && std::fabs(p.z) <= size;
}

// Where the generator of the cone along unit `d` crosses the circle of the
// cone through its `pvec`.
vector base_point(const cone_data& k, vector d) { return k.origin + (k.radius / k.s) * (d - dot(k.axis, d) * k.axis); }

// The root of a line through both apices: their mid-point (or `middle`),
// else the first apex, else the second, when inside the modelling size;
// else the mid-point of the cones' base points along the line.
vector line_root(const cone_data& x, const cone_data& y, vector apex_x, vector apex_y, vector d, vector middle)
{
    if (within_size(apex_x) && within_size(apex_y)) return middle;
    if (within_size(apex_x)) return apex_x;
    if (within_size(apex_y)) return apex_y;
    return 0.5 * (base_point(x, d) + base_point(y, d));
}

node* new_line(vector root, vector d, int storage) { return as_node(GDS_create_line(root, d, storage)); }

cvec* cvec_at_foot(node* line, vector point)
{
    const auto* l = reinterpret_cast<LINE_s*>(line);
    return QCU_new_cvec(line, MAT_project_point_on_line(point, l->pvec, l->direction), NULL_DOUBLE);
}

// A pair of svecs (null parameters) at the two points, in the order of the
// stack's top frame.
ISS_svec_pair* pair_at(ISS_stack* stack, node* surface_1, vector at_1, node* surface_2, vector at_2, int side)
{
    return ISS__point_pair(stack, surface_1, at_1, surface_2, at_2, side);
}

// A pair from two svecs (taken as they are), ordered by the top frame.
ISS_svec_pair* pair_of(ISS_stack* stack, svec* on_1, svec* on_2, int side)
{
    return ISS_make_svec_pair_list(stack, 1, &on_1, &on_2, &side);
}

svec* work_svec() { return static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr)); }

double angle_between(vector a, vector b, double* sine)
{
    *sine = length_of(cross(a, b));
    return dot(a, b);
}

// The ellipse that is the rest of the intersection of two cones sharing a
// generator (axes `a` and `b`, sines and cosines of their half angles, S
// the sine that normalises the generator direction, `lambda` the signed
// distance between the apices along it, M where the axes meet). The point
// where it touches the generator goes to `*touch` in every case; null
// unless `flag` is set and the ellipse is not too large or too thin.
node* ISS__cone_residual_ellipse(vector* touch, vector a, vector b, double s1, double s2, double c1, double c2,
                                 double big_s, double lambda, vector m, bool flag, int storage)
{
    const double big_k = c1 * c2 + s1 * s2;
    const double q = s1 * s2 * lambda;
    const double s_squared = big_s * big_s;
    *touch = m + (q / s_squared) * (c2 * a - c1 * b);
    if (!flag) return nullptr;
    const double e = q / (big_k * s_squared);
    const vector centre = 0.5 * (m - e * (c1 * a - c2 * b) + *touch);
    const double n = AGA_sqrt(c2 * c2 + c1 * c1 + 2.0 * big_k * c1 * c2);
    const double h = std::fabs(q / (2.0 * big_k * big_s));
    const double major = h * n;
    const double minor = h * AGA_sqrt(n * n - s_squared);
    // The major axis runs from the centre to the touching point, the minor
    // axis across the plane of the two axes (the ellipse is symmetric about
    // that plane).
    const vector x_axis = unit(*touch - centre);
    const vector normal = unit(cross(x_axis, cross(a, b)));
    if (!(major < RES_ten_size() && minor / major > thinnest_conic && within_size(centre))) return nullptr;
    node* ellipse = as_node(GDS_create_ellipse(centre, normal, major, x_axis, minor, storage));
    cvec* vertex = QCU_new_cvec(ellipse, centre + major * unit(*touch - centre), NULL_DOUBLE);
    ISS_attach_extra(0, 1, &vertex, ellipse);
    return ellipse;
}

// The branches of the residual curve where it touches the common generator
// at a point without a closed form: state 3 when they were found, else 4
// (the general method then searches for the residual curve itself).
void ISS__cone_tangent_hvecs(ISS_given_data* known, ISS_stack* stack, const cone_data& x, const cone_data& y,
                             svec* on_x, svec* on_y)
{
    const vector w = unit(cross(x.axis, y.axis));
    double curvature = 0.0;
    if (QSU_normal_curvature(&curvature, on_x, w) != 0 || curvature == 0.0) curvature = RES_ten_size_inverse();
    const double radius = std::fabs(1.0 / curvature);
    const bool x_first = stack->top == nullptr || stack->top->surface_1 == x.surface;
    svec* first = x_first ? on_x : on_y;
    svec* second = x_first ? on_y : on_x;
    const int found = ISS__tangent_hvecs(&known->known_terminators, w, NULL_DOUBLE, radius, &first, &second, 1, 2,
                                         ISS_branch_relaxation());
    known->kind = found == 0 ? 3 : 4;
}

vector ISS__common_generator_direction(const cone_data& x, const cone_data& y, bool first, bool second)
{
    const vector n = unit(cross(x.axis, y.axis));
    const vector px = !first || second ? unit(cross(n, x.axis)) : unit(cross(x.axis, n));
    const vector py = !first ? unit(cross(n, y.axis)) : unit(cross(y.axis, n));
    return unit(x.c * x.axis + x.s * px + y.c * y.axis + y.s * py);
}

void ISS__cones_touch_on_generator(ISS_lists* lists, const cone_data& x, const cone_data& y, int storage, bool first,
                                   bool second, ISS_svec_pair* pairs)
{
    const vector d = ISS__common_generator_direction(x, y, first, second);
    node* line = new_line(line_root(x, y, x.apex, y.apex, d, 0.5 * (x.apex + y.apex)), d, storage);
    cvec* at_apex = cvec_at_foot(line, x.apex);
    ISS_attach_extra(1, 1, &at_apex, line);
    ISS_append_results(lists, line);
    lists->terminator_points = pairs;
}

// X and Y touch along the generator through X's apex: the line and, when
// the half angles differ, the residual ellipse. 1 when the general method
// must run.
int ISS__cones_tangent_on_generator(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, const cone_data& x,
                                    const cone_data& y, vector meet_x, vector meet_y, int storage)
{
    const double k_prime = y.c * x.s - x.c * y.s;
    const vector d = ISS__common_generator_direction(x, y, false, true);
    node* line = new_line(line_root(x, y, x.apex, y.apex, d, 0.5 * (x.apex + y.apex)), d, storage);
    cvec* marks[2] = {cvec_at_foot(line, y.apex), nullptr};
    if (k_prime <= RES_angular()) {
        ISS_attach_extra(1, 1, marks, line);
        ISS_append_results(lists, line);
        return 0;
    }
    vector touch{};
    node* ellipse = ISS__cone_residual_ellipse(&touch, x.axis, y.axis, x.s, y.s, x.c, y.c, k_prime,
                                               dot(y.apex - x.apex, d), 0.5 * (meet_x + meet_y), true, storage);
    svec* on_x = QCU_new_svec(x.surface, touch, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_y = QCU_new_svec(y.surface, touch, NULL_DOUBLE, NULL_DOUBLE);
    ISS_svec_pair* touching = pair_of(stack, on_x, on_y, 0);
    ISS_svec_pair* head = lists->terminator_points;
    if (head == nullptr) {
        lists->terminator_points = touching;
    } else {
        touching->next = head->next;
        head->next = touching;
    }
    marks[1] = cvec_at_foot(line, touch);
    ISS_attach_extra(1, 2, marks, line);
    ISS_append_results(lists, line);
    if (ellipse == nullptr) {
        ISS__cone_tangent_hvecs(known, stack, x, y, on_x, on_y);
        return 1;
    }
    ISS_append_results(lists, ellipse);
    return 0;
}

// X's apex lies on Y (the pair list holds the one pair there): the
// generator along which they touch, or the branches leaving the apex. 0
// done, 4 the general method must run.
int one_apex_on_other_cone(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, const cone_data& x,
                           const cone_data& y, vector meet_x, vector meet_y, int storage, ISS_svec_pair* pairs)
{
    const double eps = RES_angular();
    const bool ahead_x = dot(meet_x - x.apex, x.axis) > 0.0;
    const bool ahead_y = dot(meet_y - y.apex, y.axis) > 0.0;
    double sin_theta = 0.0;
    const double cos_theta = angle_between(x.axis, y.axis, &sin_theta);
    const double theta = std::atan2(sin_theta, cos_theta);
    const double alpha_x = std::atan2(x.s, x.c), alpha_y = std::atan2(y.s, y.c);

    if (ahead_x) {
        const double s1 = std::sin(theta - alpha_x + alpha_y), c1 = std::cos(theta - alpha_x + alpha_y);
        if (std::fabs(s1) <= eps && c1 > eps) {
            lists->terminator_points = pairs;
            return ISS__cones_tangent_on_generator(lists, known, stack, x, y, meet_x, meet_y, storage) == 1 ? 4 : 0;
        }
    } else {
        const double s2 = std::sin(theta - alpha_x - alpha_y);
        const double s3 = std::sin(theta + alpha_x - alpha_y), c3 = std::cos(theta + alpha_x - alpha_y);
        if (std::fabs(s2) <= eps || (std::fabs(s3) <= eps && c3 > eps)) {
            ISS__cones_touch_on_generator(lists, x, y, storage, true, ahead_y, pairs);
            return 0;
        }
    }

    // The apex is a singular point of the intersection. Whatever its
    // branch search answers, a pair the general method traces from stays in
    // the terminator points.
    svec on_y{};
    QCU_set_svec(&on_y, y.surface, x.apex, NULL_DOUBLE, NULL_DOUBLE);
    vector normal{};
    if (QSU_normal(&normal, &on_y, false) != 0) {
        ERR_report(module_name, int_axes_label, "one_apex_on_other_cone", ERR_mild_internal, 0,
                   "Cannot get cone_b normal at apex_a hence cannot classify singular intersection");
        lists->terminator_points = pairs;
        return 4;
    }
    auto* terminator = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
    switch (ISS_apex_branch_hvecs(terminator, pairs->svec_1, pairs->svec_2, x.c, x.s, x.axis, normal)) {
    case 1:
        lists->terminator_points = pairs;
        known->kind = 3;
        ISS_add_terminator_to_list(&known->known_terminators, terminator);
        return 4;
    case 0:
        lists->isolated_points = pairs;
        known->flag = 1;
        known->kind = 1;
        DS_free(terminator);
        return 4;
    default:
        ERR_report(module_name, int_axes_label, "one_apex_on_other_cone", ERR_mild_internal, 0,
                   "Failed to make hvec");
        lists->terminator_points = pairs;
        return 4;
    }
}

// Each apex lies on the other cone: the generator through both, and the
// ellipse touching it when the axes meet ahead of both apices. 1 when the
// general method must run.
int ISS__both_apices_on_other_cone(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, const cone_data& a,
                                   const cone_data& b, vector meet_a, vector meet_b, int storage)
{
    const vector va = a.apex, vb = b.apex;
    if (dot(meet_a - va, a.axis) >= 0.0 && dot(meet_b - vb, b.axis) >= 0.0) {
        const double big_s = a.c * b.s + b.c * a.s;
        const double big_c = a.c * b.c - a.s * b.s;
        const vector d = (1.0 / big_s) * (b.s * a.axis - a.s * b.axis);
        node* line = new_line(line_root(a, b, va, vb, d, 0.5 * (va + vb)), d, storage);
        cvec* marks[3] = {cvec_at_foot(line, va), cvec_at_foot(line, vb), nullptr};
        const double lambda = dot(vb - va, d);
        const vector middle = 0.5 * (meet_a + meet_b);
        const bool flag = big_c > RES_angular();
        vector touch{};
        node* ellipse = ISS__cone_residual_ellipse(&touch, a.axis, b.axis, a.s, b.s, a.c, -b.c, big_s, lambda,
                                                   middle, flag, storage);
        svec* on_a = QCU_new_svec(a.surface, touch, NULL_DOUBLE, NULL_DOUBLE);
        svec* on_b = QCU_new_svec(b.surface, touch, NULL_DOUBLE, NULL_DOUBLE);
        ISS__append_pairs(&lists->terminator_points, pair_of(stack, on_a, on_b, 0));
        marks[2] = cvec_at_foot(line, touch);
        ISS_attach_extra(1, 3, marks, line);
        ISS_append_results(lists, line);
        if (ellipse != nullptr && flag) {
            ISS_append_results(lists, ellipse);
            return 0;
        }
        ISS__cone_tangent_hvecs(known, stack, a, b, on_a, on_b);
        return 1;
    }
    const vector d = unit((1.0 / (a.s * b.c - a.c * b.s)) * (b.s * a.axis + a.s * b.axis));
    node* line = new_line(line_root(a, b, va, vb, d, 0.5 * (va + vb)), d, storage);
    cvec* marks[2] = {cvec_at_foot(line, va), cvec_at_foot(line, vb)};
    ISS_attach_extra(1, 2, marks, line);
    ISS_append_results(lists, line);
    return 0;
}

bool same_point(vector p, vector q) { return ISS__points_coincide(p, q, RES_linear()); }

// The signed distance of the point from the cone, positive outside.
double outside_distance(node* cone, vector p)
{
    char exact = 0;
    double d = 0.0;
    QSU_distance(&exact, &d, nullptr, nullptr, cone, p, 0, 0.0);
    return ISS__sense(cone) == '-' ? -d : d;
}

// Coaxial cones, P the wider: the one circle where they meet. True when
// the circle lies beyond the modelling size (the general method runs).
bool ISS__coaxial_cones_circle(ISS_lists* lists, int* code, const cone_data& p, const cone_data& q, int storage,
                               double s, bool normal_flag)
{
    const double t = dot(q.apex - p.apex, p.axis);
    if (std::fabs(t) > RES_linear() && t > 0.0) {
        *code = ISS_code_none;
        return false;
    }
    const double slant = length_of(p.apex - q.apex) * q.s / std::fabs(s);
    const vector centre = p.apex + (slant * p.c) * p.axis;
    if (!within_size(centre)) return true;
    ISS_append_results(lists, as_node(GDS_create_circle(centre, normal_flag ? q.axis : -1.0 * q.axis, slant * p.s,
                                                        storage, null_vector)));
    *code = ISS_code_curves;
    return false;
}

// Equal cones on parallel axes, P's apex on Q: the generator through both
// apices.
int ISS__parallel_cones_apex_on_other(ISS_lists* lists, ISS_stack* stack, const cone_data& p, const cone_data& q,
                                      int storage, bool exchanged)
{
    const vector foot = MAT_project_point_on_line(p.apex, q.origin, q.axis);
    const vector u = unit(p.apex - foot);
    const double slant = length_of(q.apex - foot) * q.s / q.c;
    const vector on_q = foot + slant * u;
    const vector d = p.s * u + p.c * p.axis;
    const vector middle = 0.5 * (on_q + p.apex);
    node* line = new_line(line_root(p, q, p.apex, q.apex, d, middle), d, storage);
    svec* on_p_svec = QCU_new_svec(p.surface, p.apex, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_q_svec = QCU_new_svec(q.surface, on_q, NULL_DOUBLE, NULL_DOUBLE);
    // In the handler's order (A, B): side 1 when P is A, 2 when P is B.
    lists->terminator_points =
        exchanged ? pair_of(stack, on_q_svec, on_p_svec, 2) : pair_of(stack, on_p_svec, on_q_svec, 1);
    cvec* mark = cvec_at_foot(line, middle);
    ISS_attach_extra(1, 1, &mark, line);
    ISS_append_results(lists, line);
    return ISS_code_curves;
}
}  // namespace

int ISS__two_cones(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage)
{
    const cone_data ka = data_of(cone_a), kb = data_of(cone_b);
    vector meet_a{}, meet_b{};
    MAT_closest_points_on_lines(meet_a, meet_b, ka.origin, ka.axis, kb.origin, kb.axis);
    const vector apart = ISS__snapped(meet_a - meet_b);
    const bool meet = dot(apart, apart) <= RES_linear_squared();
    if (ISS__directions_parallel(ka.axis, kb.axis)) {
        const double along = dot(ka.axis, kb.axis);
        const unsigned char flags[3] = {static_cast<unsigned char>(along > 0.0),
                                        static_cast<unsigned char>(along <= 0.0), static_cast<unsigned char>(meet)};
        return ISS__two_cones_parallel(lists, stack, cone_a, cone_b, b, storage, flags);
    }
    if (!meet) return ISS__two_cones_general(lists, stack, cone_a, cone_b, b, storage);
    if (ISS__points_coincide(ka.apex, kb.apex, RES_linear()))
        return ISS__cones_common_apex(lists, stack, cone_a, cone_b, storage, ka.apex, kb.apex);
    return ISS__two_cones_int_axes(lists, stack, cone_a, cone_b, b, storage, meet_a, meet_b, ka.apex, kb.apex);
}

int ISS__two_cones_general(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage)
{
    const vector va = ISS__cone_apex(cone_a), vb = ISS__cone_apex(cone_b);
    svec* a_on_b = work_svec();
    svec* b_on_a = work_svec();
    const bool va_on = COI_pvec_surface(a_on_b, va, cone_b);
    const bool vb_on = COI_pvec_surface(b_on_a, vb, cone_a);
    if (va_on && vb_on) {
        ERR_report(module_name, "ISS_TWO_CONES_GENERAL", "ISS__two_cones_general", ERR_warning, 0,
                   "Inconsistency - both apices on other cone => axes are coplanar");
        lists->isolated_points =
            pair_at(stack, cone_a, 0.5 * (va + b_on_a->pvec), cone_b, 0.5 * (vb + a_on_b->pvec), 3);
        return ISS__handlers_general(lists, stack, cone_a, cone_b, b, nullptr, storage);
    }
    if (!va_on && !vb_on) return ISS__handlers_general(lists, stack, cone_a, cone_b, b, nullptr, storage);
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    ISS__process_sings(lists, known, stack, cone_a, cone_b, b, storage);
    return ISS__handlers_general(lists, stack, cone_a, cone_b, b, known, storage);
}

int ISS__cones_common_apex(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, int storage, vector apex_a,
                           vector apex_b)
{
    const cone_data a = data_of(cone_a), b = data_of(cone_b);
    const double eps = RES_angular();
    ISS_svec_pair* pair = pair_at(stack, cone_a, apex_a, cone_b, apex_b, 3);
    double sin_theta = 0.0;
    const double cos_theta = angle_between(a.axis, b.axis, &sin_theta);
    const double sin_sum = a.s * b.c + a.c * b.s, cos_sum = a.c * b.c - a.s * b.s;
    const double sin_diff = a.s * b.c - a.c * b.s, cos_diff = a.c * b.c + a.s * b.s;
    const double t = sin_sum * cos_theta - cos_sum * sin_theta;  // sin(alpha_a + alpha_b - theta)
    bool tangent = false;
    if (t < -eps) {
        lists->isolated_points = pair;
        return ISS_code_points;
    }
    bool inner = false;
    if (std::fabs(t) <= eps) {
        tangent = true;
    } else {
        const double u = cos_diff * sin_theta - std::fabs(sin_diff) * cos_theta;
        if (u < -eps) {
            lists->isolated_points = pair;
            return ISS_code_points;
        }
        tangent = std::fabs(u) <= eps;
        inner = tangent;
    }

    if (tangent) {
        // One generator along which the cones touch: on A's side towards B
        // when they touch from outside or B is the narrower, away from B
        // when A lies inside B.
        const bool towards_b = !inner || sin_diff >= -eps;
        const vector m = towards_b ? unit(cross(a.axis, b.axis)) : unit(cross(b.axis, a.axis));
        const vector d = a.c * a.axis + a.s * unit(cross(m, a.axis));
        node* line = new_line(base_point(b, d), d, storage);
        cvec* mark = cvec_at_foot(line, apex_a);
        ISS_attach_extra(1, 1, &mark, line);
        ISS_append_results(lists, line);
        lists->terminator_points = pair;
        return ISS_code_curves;
    }

    // Two generators cross at the apex: the unit directions d with
    // d.a = cos alpha_a and d.b = cos alpha_b.
    const double sin2 = sin_theta * sin_theta;
    const double big_q = sin_theta > 0.707 ? (a.c + b.c) * (a.c - b.c) : (a.s + b.s) * (b.s - a.s);
    const double x = (b.c * b.c * sin2 + big_q) / (a.c + b.c * cos_theta);
    const double y = (a.c * a.c * sin2 - big_q) / (b.c + a.c * cos_theta);
    const double big_p = AGA_sqrt(y * b.c + x * a.c);
    const double ell = big_p / sin_theta;
    double z = 0.0;
    if (sin_theta > 0.707) {
        z = AGA_sqrt((1.0 - ell) * (1.0 + ell));
    } else {
        const double w = (a.s * a.s + b.s * b.s - a.s * a.s * b.s * b.s - sin2) / (a.c * b.c + cos_theta);
        z = AGA_sqrt((a.s * b.s - w) * (a.s * b.s + w)) / sin_theta;
    }
    const vector in_plane = (1.0 / sin2) * (x * a.axis + y * b.axis);
    const vector across = (z / sin_theta) * cross(a.axis, b.axis);
    const vector middle = 0.5 * (apex_a + apex_b);
    for (const vector& d : {in_plane + across, in_plane - across}) {
        const vector root = within_size(middle) ? middle : 0.5 * (base_point(a, d) + base_point(b, d));
        node* line = new_line(root, d, storage);
        cvec* mark = cvec_at_foot(line, apex_a);
        ISS_attach_extra(0, 1, &mark, line);
        ISS_append_results(lists, line);
    }
    lists->terminator_points = pair;
    return ISS_code_curves;
}

int ISS__two_cones_int_axes(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage,
                            vector meet_a, vector meet_b, vector apex_a, vector apex_b)
{
    cone_data a = data_of(cone_a), kb = data_of(cone_b);
    a.apex = apex_a;
    kb.apex = apex_b;
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    svec* a_on_b = work_svec();
    svec* b_on_a = work_svec();
    const bool va_on = COI_pvec_surface(a_on_b, apex_a, cone_b);
    const bool vb_on = COI_pvec_surface(b_on_a, apex_b, cone_a);
    auto apex_a_pair = [&] {
        svec* on_a = QCU_new_svec(cone_a, apex_a, NULL_DOUBLE, NULL_DOUBLE);
        svec* on_b = QCU_new_svec(cone_b, a_on_b->pvec, a_on_b->u, a_on_b->v);
        return pair_of(stack, on_a, on_b, 1);
    };
    auto apex_b_pair = [&] {
        svec* on_a = QCU_new_svec(cone_a, b_on_a->pvec, b_on_a->u, b_on_a->v);
        svec* on_b = QCU_new_svec(cone_b, apex_b, NULL_DOUBLE, NULL_DOUBLE);
        return pair_of(stack, on_a, on_b, 2);
    };
    if (va_on && vb_on) {
        lists->terminator_points = apex_a_pair();
        ISS__append_pairs(&lists->terminator_points, apex_b_pair());
        if (ISS__both_apices_on_other_cone(lists, known, stack, a, kb, meet_a, meet_b, storage) == 1)
            return ISS__handlers_general(lists, stack, cone_a, cone_b, b, known, storage);
        return ISS_code_curves;
    }
    if (!va_on && !vb_on) return ISS__handlers_general(lists, stack, cone_a, cone_b, b, nullptr, storage);
    const int answer = va_on ? one_apex_on_other_cone(lists, known, stack, a, kb, meet_a, meet_b, storage, apex_a_pair())
                             : one_apex_on_other_cone(lists, known, stack, kb, a, meet_b, meet_a, storage, apex_b_pair());
    if (answer == 4) return ISS__handlers_general(lists, stack, cone_a, cone_b, b, known, storage);
    return answer;
}

int ISS__two_cones_parallel(ISS_lists* lists, ISS_stack* stack, node* cone_a, node* cone_b, box b, int storage,
                            const unsigned char* flags)
{
    const cone_data a = data_of(cone_a), kb = data_of(cone_b);
    const double eps = RES_angular();
    const double linear = RES_linear();
    const double s = kb.c * a.s - a.c * kb.s;  // sin(alpha_a - alpha_b)
    const bool same_apex = same_point(a.apex, kb.apex);
    const bool same_direction = flags[0] != 0, coaxial = flags[2] != 0;
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    auto general = [&] { return ISS__handlers_general(lists, stack, cone_a, cone_b, b, known, storage); };
    auto set = [&](int flag, int state) {
        known->flag = static_cast<unsigned char>(flag);
        known->kind = state;
    };
    auto process_sings = [&] { ISS__process_sings(lists, known, stack, cone_a, cone_b, b, storage); };
    auto apex_pair = [&] { return pair_at(stack, cone_a, a.apex, cone_b, kb.apex, 3); };

    if (coaxial && same_direction) {
        if (std::fabs(s) <= eps) return same_apex ? ISS_code_coincident : ISS_code_none;
        if (same_apex) {
            lists->isolated_points = apex_pair();
            return ISS_code_points;
        }
        int code = ISS_code_none;
        const bool run = s > eps ? ISS__coaxial_cones_circle(lists, &code, a, kb, storage, s, false)
                                 : ISS__coaxial_cones_circle(lists, &code, kb, a, storage, s, true);
        return run ? general() : code;
    }
    if (coaxial) {
        if (same_apex) {
            lists->isolated_points = apex_pair();
            return ISS_code_points;
        }
        const double t = dot(kb.apex - a.apex, a.axis);
        if (std::fabs(t) <= linear || t <= 0.0) return ISS_code_none;
        const double slant = length_of(a.apex - kb.apex) * kb.s / (kb.c * a.s + a.c * kb.s);
        const vector centre = a.apex + (slant * a.c) * a.axis;
        if (!within_size(centre)) return general();
        ISS_append_results(lists, as_node(GDS_create_circle(centre, kb.axis, slant * a.s, storage, null_vector)));
        return ISS_code_curves;
    }
    if (same_direction) {
        const double da = outside_distance(cone_b, a.apex), db = outside_distance(cone_a, kb.apex);
        const bool va_on = std::fabs(da) <= linear, vb_on = std::fabs(db) <= linear;
        if (std::fabs(s) <= eps) {
            if (va_on) return ISS__parallel_cones_apex_on_other(lists, stack, a, kb, storage, false);
            if (vb_on) return ISS__parallel_cones_apex_on_other(lists, stack, kb, a, storage, true);
            if (da < -linear || db < -linear) return ISS_code_none;
            set(1, 0);
            return general();
        }
        if (va_on) {
            process_sings();
            if (s < -eps) return ISS_code_points;
            known->kind = 3;
            return general();
        }
        if (da < -linear) {
            if (s < -eps) return ISS_code_none;
            set(1, 1);
            return general();
        }
        if (vb_on) {
            known->kind = 3;
            process_sings();
            if (s > eps) return ISS_code_points;
            return general();
        }
        if (db < -linear && s > eps) return ISS_code_none;
        set(1, 1);
        return general();
    }

    // Distinct parallel axes, opposite directions.
    svec* a_on_b = work_svec();
    svec* b_on_a = work_svec();
    const bool va_on = COI_pvec_surface(a_on_b, a.apex, cone_b);
    const bool vb_on = COI_pvec_surface(b_on_a, kb.apex, cone_a);
    const vector u = ISS__snapped(unit(kb.apex - a.apex));
    const double q = dot(u, ISS__snapped(a.axis));
    if (q * q > eps * eps && q <= 0.0) return ISS_code_none;
    if (same_apex) {
        ERR_report(module_name, parallel_label, "ISS__two_cones_parallel", ERR_mild_internal, 0,
                   "Inconsistency in logicals");
        lists->isolated_points = apex_pair();
        return ISS_code_points;
    }
    if (va_on && vb_on) {
        const vector foot = MAT_project_point_on_line(kb.origin, a.origin, a.axis);
        const vector v = unit(kb.origin - foot);
        const vector d = a.c * a.axis + a.s * v;
        node* line = new_line(line_root(a, kb, a.apex, kb.apex, d, 0.5 * (a.apex + kb.apex)), d, storage);
        svec* pa1 = QCU_new_svec(cone_a, a.apex, NULL_DOUBLE, NULL_DOUBLE);
        svec* pb1 = QCU_new_svec(cone_b, a_on_b->pvec, a_on_b->u, a_on_b->v);
        svec* pa2 = QCU_new_svec(cone_a, b_on_a->pvec, b_on_a->u, b_on_a->v);
        svec* pb2 = QCU_new_svec(cone_b, kb.apex, NULL_DOUBLE, NULL_DOUBLE);
        lists->terminator_points = pair_of(stack, pa1, pb1, 1);
        ISS__append_pairs(&lists->terminator_points, pair_of(stack, pa2, pb2, 2));
        cvec* marks[2] = {cvec_at_foot(line, a.apex), cvec_at_foot(line, kb.apex)};
        ISS_attach_extra(1, 2, marks, line);
        ISS_append_results(lists, line);
        return ISS_code_curves;
    }
    if (va_on) {
        known->kind = 3;
        process_sings();
        if (s < -eps) return ISS_code_points;
        return general();
    }
    if (vb_on) {
        known->kind = 3;
        process_sings();
        if (s > eps) return ISS_code_points;
        return general();
    }
    known->kind = 1;
    return general();
}
