// A cylinder against a cone. Coaxial, they meet in one circle. Otherwise
// the cone's apex decides: when it lies on the cylinder and the axes meet,
// the cylinder's tangent plane at the apex makes the apex an isolated
// point, a crossing of two branches, or the start of the generator along
// which the surfaces touch (that generator and the ellipse touching it are
// built in closed form). Everything else goes to the general method,
// seeded with the apex where it matters.
//
// Invariants: results are only added to the lists; the apex pair (side
// code 2) stays in the terminator points whenever the general method is to
// trace from it; a known-terminators record says state 3 only when its
// terminator list holds the branches found.
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector unit(vector v)
{
    const double l = length_of(v);
    return l > 0.0 ? (1.0 / l) * v : v;
}

bool within_size(vector p)
{
    const double size = RES_size();
    return std::fabs(p.x) <= size && std::fabs(p.y) <= size && std::fabs(p.z) <= size;
}

struct pair_geometry {
    node* cylinder;
    node* cone;
    vector oc, axis_c;  // cylinder
    double r;
    vector ok, axis_k, apex;  // cone
    double rk, s, c;
};

// The plane section of the cylinder that is the rest of the intersection
// when the cylinder touches the cone along a generator; null when too
// large. `*on_cylinder` and `*on_cone` get the point where it touches the
// generator in every case.
node* ISS__cylinder_cone_ellipse(vector* on_cylinder, vector* on_cone, const pair_geometry& g, int storage,
                                 vector meet_c, vector meet_k)
{
    const vector cc = ISS__snapped(g.axis_c), kk = ISS__snapped(g.axis_k);
    const double ck = dot(cc, kk);
    const vector c_prime = ck > 0.0 && ck * ck > RES_angular_squared() ? cc : -1.0 * cc;
    const vector u = unit(kk - dot(c_prime, kk) * c_prime);
    const double tau = g.s / g.c;
    const double q = AGA_sqrt(g.s * g.s + 4.0 * g.c * g.c);
    const double beta = 2.0 * g.c / q, gamma = g.s / q;
    const vector centre = meet_c - (tau * g.r / 2.0) * c_prime;
    const vector x_axis = unit(u - (tau / 2.0) * c_prime);
    const vector normal = beta * c_prime + gamma * u;
    const double major = g.r / beta;
    *on_cone = meet_c - g.r * u;
    const double rho = dot(meet_k - g.ok, g.axis_k) * tau + g.rk;
    *on_cylinder = meet_k - (rho * g.c) * u;
    if (major <= RES_ten_size() && within_size(centre))
        return as_node(GDS_create_ellipse(centre, normal, major, x_axis, g.r, storage));
    return nullptr;
}

// The cylinder touches the cone along the generator through the apex
// parallel to the cylinder's axis: that line, and the ellipse touching it
// when the axes meet ahead of the apex. 0 when the results are complete;
// 1 when the general method must run with the record left in `*known`.
int ISS__cylinder_cone_tangent(ISS_lists* lists, ISS_given_data** known, ISS_stack* stack, const pair_geometry& g,
                               int storage, vector meet_c, vector meet_k)
{
    const vector v = g.apex;
    const vector root = within_size(v) ? v : v + (g.rk * g.c / g.s) * dot(g.axis_c, g.axis_k) * g.axis_c;
    node* line = as_node(GDS_create_line(root, g.axis_c, storage));
    cvec* marks[2] = {QCU_new_cvec(line, v, NULL_DOUBLE), nullptr};
    *known = nullptr;
    if (dot(meet_c - v, g.axis_k) <= 0.0) {
        ISS_attach_extra(1, 1, marks, line);
        ISS_append_results(lists, line);
        return 0;
    }
    vector p1{}, p2{};
    node* ellipse = ISS__cylinder_cone_ellipse(&p1, &p2, g, storage, meet_c, meet_k);
    svec* on_cylinder = QCU_new_svec(g.cylinder, p1, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_cone = QCU_new_svec(g.cone, p2, NULL_DOUBLE, NULL_DOUBLE);
    const int side = 0;
    ISS_svec_pair* touching = ISS_make_svec_pair_list(stack, 1, &on_cylinder, &on_cone, &side);
    if (lists->terminator_points == nullptr) {
        lists->terminator_points = touching;
    } else {
        touching->next = lists->terminator_points->next;
        lists->terminator_points->next = touching;
    }
    marks[1] = QCU_new_cvec(line, p1, NULL_DOUBLE);
    ISS_attach_extra(1, 2, marks, line);
    ISS_append_results(lists, line);
    if (ellipse != nullptr) {
        cvec* at_touch = QCU_new_cvec(ellipse, p2, NULL_DOUBLE);
        ISS_attach_extra(0, 1, &at_touch, ellipse);
        ISS_append_results(lists, ellipse);
        return 0;
    }
    // No closed form for the rest: its branches at the touching point, for
    // the general method. State 3 only with the branches found.
    *known = ISS__new_known_terminators(0, 4);
    const bool cylinder_first = stack->top == nullptr || stack->top->surface_1 == g.cylinder;
    svec* first = cylinder_first ? on_cylinder : on_cone;
    svec* second = cylinder_first ? on_cone : on_cylinder;
    const int found = ISS__tangent_hvecs(&(*known)->known_terminators, unit(cross(g.axis_c, g.axis_k)), NULL_DOUBLE,
                                         g.r, &first, &second, 1, 2, ISS_branch_relaxation());
    (*known)->kind = found == 0 ? 3 : 4;
    return 1;
}
}  // namespace

int ISS__cylinder_cone(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* cone, box b, int storage)
{
    const auto* cy = reinterpret_cast<CYLINDER_s*>(cylinder);
    const auto* k = reinterpret_cast<CONE_s*>(cone);
    const pair_geometry g{cylinder, cone,      cy->pvec,          cy->axis,          cy->radius,
                          k->pvec,  k->axis,   ISS__cone_apex(cone), k->radius,     k->sin_half_angle,
                          k->cos_half_angle};
    const double eps = RES_angular();
    vector meet_c{}, meet_k{};
    MAT_closest_points_on_lines(meet_c, meet_k, g.oc, g.axis_c, g.ok, g.axis_k);
    const vector apart = ISS__snapped(meet_c - meet_k);
    const bool meet = dot(apart, apart) <= RES_linear_squared();
    const bool parallel = ISS__directions_parallel(g.axis_k, g.axis_c);
    auto general = [&](ISS_given_data* known) {
        return ISS__handlers_general(lists, stack, cylinder, cone, b, known, storage);
    };

    if (parallel && meet) {
        const vector centre = g.ok + ((g.r - g.rk) * g.c / g.s) * g.axis_k;
        ISS_append_results(lists, as_node(GDS_create_circle(centre, g.axis_k, g.r, storage, null_vector)));
        return ISS_code_curves;
    }
    if (!parallel && !meet) return general(nullptr);

    auto* on_cylinder = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
    const bool apex_on = COI_pvec_surface(on_cylinder, g.apex, cylinder);
    if (!apex_on) {
        DS_free(on_cylinder);
        return general(parallel ? ISS__new_known_terminators(0, 4) : nullptr);
    }
    svec* on_cone = QCU_new_svec(cone, g.apex, NULL_DOUBLE, NULL_DOUBLE);
    const int side = 2;
    ISS_svec_pair* apex_pair = ISS_make_svec_pair_list(stack, 1, &on_cylinder, &on_cone, &side);
    const double ahead = dot(meet_c - g.apex, g.axis_k);

    if (parallel) {
        const vector foot = MAT_project_point_on_line(g.apex, g.oc, g.axis_c);
        const vector n = unit(g.apex - foot);
        auto* terminator = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
        const int found = ISS_apex_branch_hvecs(terminator, on_cylinder, on_cone, g.c, g.s, g.axis_k, n);
        ISS_given_data* known = ISS__new_known_terminators(0, 4);
        if (found == 0) {
            lists->isolated_points = apex_pair;
            if (std::fabs(ahead) <= RES_linear() || ahead <= 0.0) return ISS_code_points;
            known->flag = 1;
            known->kind = 1;
            return general(known);
        }
        if (found == 1) {
            known->kind = 3;
            ISS_add_terminator_to_list(&known->known_terminators, terminator);
        }
        lists->terminator_points = apex_pair;
        return general(known);
    }

    const double m = length_of(cross(g.axis_c, g.axis_k)) * g.c - std::fabs(dot(g.axis_c, g.axis_k)) * g.s;
    if (m > eps) {
        // The cylinder's tangent plane at the apex misses the cone.
        lists->isolated_points = apex_pair;
        if (std::fabs(ahead) <= RES_linear() || ahead <= 0.0) return ISS_code_points;
        return general(ISS__new_known_terminators(1, 1));
    }
    if (m < -eps) {
        ISS_given_data* known = ISS__new_known_terminators(0, 3);
        ISS__process_sings(lists, known, stack, cylinder, cone, b, storage);
        return general(known);
    }
    lists->terminator_points = apex_pair;
    ISS_given_data* known = nullptr;
    if (ISS__cylinder_cone_tangent(lists, &known, stack, g, storage, meet_c, meet_k) == 0) return ISS_code_curves;
    return general(known);
}
