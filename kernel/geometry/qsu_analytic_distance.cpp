// QSU_ANALYTIC_DISTANCE: closed-form stationary points of the distance
// from a point to a plane, cylinder, cone, sphere or torus, and the nearest
// and farthest points of a circle, whole and on a bounded piece.
//
// Degenerate positions never fail: a point on an axis, on a torus's centre
// circle or at a sphere's centre gives one representative point tagged
// with the dimension of the family it stands for, and apexes that are
// local extremes go to the singular lists. A torus of major radius 0 with
// the point at its centre answers as the sphere of its minor radius does.
// A point whose projection into a circle's plane lies on the centre has
// every circle point equally near: the routines say so rather than pick a
// direction from rounding noise.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

// Finds the in-plane direction by projecting the centre onto the line through the point along the
// normal, then steps one radius each way from the centre. With centre (0,0,0), normal z, radius 5
// and point (3,0,7), the projection is (3,0,0), giving nearest (5,0,0) and farthest (-5,0,0).
bool QSU__circle_near_far_pvecs(vector* nearest, vector* farthest, vector point, const CIRCLE_s* circle,
                                double tolerance)
{
    const vector N = circle->normal;
    const vector C = circle->centre;
    const vector projection = MAT_project_point_on_line(C, point, N);
    const vector d = projection - C;
    const double length = std::sqrt(dot(d, d));
    // Keeps the division below away from a zero length. Both outputs are left unwritten, so a
    // caller must test the answer before reading them.
    if (length <= tolerance) return false;
    const vector radial = (circle->radius / length) * d;
    *nearest = C + radial;
    *farthest = C - radial;
    return true;
}

// Tries the nearest point of the whole circle, then the farthest, and keeps the first that lies on
// the piece. `type` is 0 for either of these, 2 when there is no preferred direction and 3 when
// neither lies on the piece; `out` then still holds the farthest point. `start->curve` must be a
// circle, as the cast is unchecked.
cvec* QSU__bounded_circle_foot(cvec* out, int* type, vector point, const cvec* start, const cvec* end,
                               double tolerance)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    vector nearest, farthest;
    if (!QSU__circle_near_far_pvecs(&nearest, &farthest, point, circle, tolerance)) {
        *type = 2;
        QCU_mid_cvec(out, const_cast<cvec*>(start), const_cast<cvec*>(end), 2);
        return out;
    }
    // The parameter is set null because only the position is known here.
    QCU_set_cvec(out, start->curve, nearest, NULL_DOUBLE);
    *type = 0;
    if (QCU_cvec_outside_bcurve(out, start, end) != 0) {
        QCU_set_cvec(out, start->curve, farthest, NULL_DOUBLE);
        if (QCU_cvec_outside_bcurve(out, start, end) != 0) *type = 3;
    }
    return out;
}

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_ANALYTIC_DISTANCE";

double norm(vector v) { return std::sqrt(dot(v, v)); }

// A null list means the caller does not want that kind of answer. A list holds two entries at most
// and further ones are dropped silently, so the order of calls matters. Entries carry null u and
// v.
void add(QSU_analytic_list* list, node* surface, vector point, int tag)
{
    if (list == nullptr || list->count >= 2) return;
    list->entries[list->count] = QCU_new_svec(surface, point, NULL_DOUBLE, NULL_DOUBLE);
    list->tags[list->count] = tag;
    ++list->count;
}

}  // namespace

static void QSU__analytic_distance_plane(QSU_analytic_list* minima, QSU_analytic_list*, QSU_analytic_list*,
                                         QSU_analytic_list*, vector Q, node* surface)
{
    // Distance to an unbounded plane has no maximum and a plane has no apex, so the other three
    // lists stay empty.
    if (minima == nullptr) return;
    const auto* s = reinterpret_cast<const PLANE_s*>(surface);
    // Relies on a unit normal. For the plane z = 2 and Q = (1,1,5) the dot product is -3, which
    // moves Q to (1,1,2).
    add(minima, surface, Q + dot(s->pvec - Q, s->normal) * s->normal, 0);
}

static void QSU__analytic_distance_cylinder(QSU_analytic_list* minima, QSU_analytic_list*, QSU_analytic_list*,
                                            QSU_analytic_list*, vector Q, node* surface)
{
    if (minima == nullptr) return;
    const auto* s = reinterpret_cast<const CYLINDER_s*>(surface);
    const vector A = s->axis;
    const vector F = MAT_project_point_on_line(Q, s->pvec, A);
    const vector rho = Q - F;
    const double length = norm(rho);
    const double R = RES_linear();
    vector point;
    // The offset from the axis is used as a direction if it exceeds the linear resolution or is
    // significant relative to the radius, so a very thin cylinder still answers on the side of Q.
    // Otherwise `x_axis` supplies the direction.
    if (length > R || length >= RES_angular() * s->radius) {
        const vector radial = (s->radius / length) * rho;
        // Subtracting the axial part of `radial` stops rounding in `rho` from sliding the point
        // along the axis.
        point = F + radial - dot(radial, A) * A;
    } else {
        point = Q + s->radius * s->x_axis;
    }
    add(minima, surface, point, length <= R ? 1 : 0);
}

static void QSU__analytic_distance_sphere(QSU_analytic_list* minima, QSU_analytic_list* maxima, QSU_analytic_list*,
                                          QSU_analytic_list*, vector Q, node* surface)
{
    if (minima == nullptr && maxima == nullptr) return;
    const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
    const vector v = Q - s->centre;
    const double length = norm(v);
    const double R = RES_linear();
    // The nearest and farthest points are opposite ends of one diameter, so a single offset serves
    // both. At the centre the global x direction is used.
    const vector o = length > R || length >= RES_angular() * s->radius ? (s->radius / length) * v
                                                                        : vector{s->radius, 0.0, 0.0};
    const int tag = length <= R ? 2 : 0;
    add(minima, surface, s->centre + o, tag);
    add(maxima, surface, s->centre - o, tag);
}

static void QSU__analytic_distance_cone(QSU_analytic_list* minima, QSU_analytic_list*,
                                        QSU_analytic_list* singular_minima, QSU_analytic_list* singular_maxima,
                                        vector Q, node* surface)
{
    if (minima == nullptr && singular_minima == nullptr && singular_maxima == nullptr) return;
    const auto* s = reinterpret_cast<const CONE_s*>(surface);
    const vector A = s->axis, P0 = s->pvec;
    const double r = s->radius, sn = s->sin_half_angle, cs = s->cos_half_angle;
    const double R = RES_linear(), eps = RES_angular();
    // The section at `pvec` has radius r and the cone widens along the axis, so the apex lies r *
    // cos / sin behind `pvec`. This needs a non-zero sine.
    const vector apex = P0 - (r * cs / sn) * A;
    const vector d = Q - apex;
    const double dl = norm(d);
    // Here Q lies so far behind the apex that no generator has a perpendicular foot, and the apex
    // itself is nearest. With a half angle of 30 degrees this covers directions at 120 degrees or
    // more from the axis. The distance test comes first to avoid dividing by a zero `dl`.
    if (dl <= R || dot(d, A) / dl <= -sn) {
        add(singular_minima, surface, apex, 0);
        return;
    }
    // Every generator leaves the apex at less than a right angle to the direction of Q, so moving
    // off the apex shortens the distance. For a 30 degree half angle this means within 60 degrees
    // of the axis.
    if (dot(d, A) / dl > sn) add(singular_maxima, surface, apex, 0);
    if (minima == nullptr) return;
    const double w = dot(Q - P0, A);
    const vector rho = (Q - P0) - w * A;
    const double length = norm(rho);
    vector foot;
    // The relative test scales with w + r * cos / sin, the height of Q above the apex.
    if (length > R || length >= eps * (w + r * cs / sn)) {
        vector e = length <= R ? MAT_normalise_scaled(rho) : (1.0 / length) * rho;
        e = e - dot(e, A) * A;
        // D is the signed distance to the cone, positive outside, and cs * e - sn * A is the
        // outward normal. With sine 0.6, cosine 0.8, r = 3, w = 0 and length 8, D is 4 and the
        // foot has radius 4.8 at height 2.4.
        const double D = (length - r) * cs - w * sn;
        foot = Q - D * (cs * e - sn * A);
    } else {
        // This is the same foot with the radial length taken as zero: g equals -D.
        const double g = w * sn + r * cs;
        foot = P0 + (w - g * sn) * A + (g * cs) * s->x_axis;
    }
    add(minima, surface, foot, length <= R ? 1 : 0);
}

// Works in the half-plane through the axis and Q, where the tube is an arc about M and its
// opposite about -M. It first decides which smooth points and apexes are extremes, then builds
// them relative to the centre.
static void QSU__analytic_distance_torus(QSU_analytic_list* minima, QSU_analytic_list* maxima,
                                         QSU_analytic_list* singular_minima, QSU_analytic_list* singular_maxima,
                                         vector Q, node* surface)
{
    const auto* s = reinterpret_cast<const TORUS_s*>(surface);
    const vector C = s->centre, A = s->axis;
    const double Rm = s->major_radius, r = s->minor_radius;
    const double R = RES_linear(), eps = RES_angular();
    const vector q = Q - C;

    // A spindle of no hole seen from its centre: every point of the sphere
    // it has become is equally near.
    if (Rm == 0.0 && norm(q) <= R) {
        add(minima, surface, C + r * s->x_axis, 2);
        add(maxima, surface, C - r * s->x_axis, 2);
        return;
    }

    const double h = dot(q, A);
    const vector rho = q - h * A;
    const double rl = norm(rho);
    const bool on_axis = rl <= R;
    vector e;
    if (!on_axis)
        e = (1.0 / rl) * rho;
    else if (rl < std::fabs(Rm) * eps || rl == 0.0)
        e = s->x_axis;
    else
        e = MAT_normalise_scaled(rho);
    e = e - dot(e, A) * A;
    const vector t = cross(A, e);
    const vector M = std::fabs(Rm) * e;
    const vector w = q - M;
    const double wl = norm(w);
    const bool on_centre_circle = wl <= R;
    // Within linear resolution of the tube centre, `w` may still give a usable direction if it is
    // significant relative to the minor radius; only when this flag is also set is it ignored.
    const bool at_tube_centre = on_centre_circle && wl <= eps * r;

    const bool ring = Rm >= r;
    const bool lemon = !ring && Rm <= 0.0;
    const bool apple = !ring && !lemon;
    // The squared slope of the line from a tube centre to an apex. Comparing squared slopes of Q
    // against it tells which side of those lines Q lies on. It is infinite when Rm is 0 and r is
    // not.
    const double k = (r * r - Rm * Rm) / (Rm * Rm);
    const double drho = rl - std::fabs(Rm);

    // `m1` and `m2` say whether a smooth minimum and maximum exist. `lower` and `upper` class the
    // apexes at -A and +A: 0 a singular minimum, 1 a singular maximum, 2 neither.
    bool m1 = true, m2 = true;
    int lower = 2, upper = 2;
    const int apple_or_lemon = apple ? 0 : 1;
    if (ring || at_tube_centre) {
    } else if (std::fabs(h) < 1e18 * std::fabs(drho) && (h / drho) * (h / drho) < k && drho >= 0.0) {
    } else if (std::fabs(h) < 1e18 * std::fabs(drho) && (h / drho) * (h / drho) < k) {
        m1 = !apple;
        m2 = !lemon;
        lower = upper = apple_or_lemon;
    } else if ((h / (std::fabs(Rm) + rl)) * (h / (std::fabs(Rm) + rl)) > k) {
        m1 = !lemon;
        m2 = !lemon;
        const bool near_kind = h > 0.0 ? lemon : apple;
        lower = near_kind ? 1 : 0;
        upper = near_kind ? 0 : 1;
    } else {
        m2 = !lemon;
        if (h > 0.0)
            lower = apple_or_lemon;
        else
            upper = apple_or_lemon;
    }

    if (!ring) {
        const double sa = std::sqrt(r * r - Rm * Rm);
        const vector top = C + sa * A, bottom = C - sa * A;
        const vector& near_apex = h > 0.0 ? top : bottom;
        const vector& far_apex = h > 0.0 ? bottom : top;
        const int near_class = h > 0.0 ? upper : lower;
        const int far_class = h > 0.0 ? lower : upper;
        // Nearer apex first for minima and farther first for maxima, so entry 0 is the more
        // extreme of two.
        if (near_class == 0) add(singular_minima, surface, near_apex, 0);
        if (far_class == 0) add(singular_minima, surface, far_apex, 0);
        if (far_class == 1) add(singular_maxima, surface, far_apex, 0);
        if (near_class == 1) add(singular_maxima, surface, near_apex, 0);
    }

    const int tag = on_axis || on_centre_circle ? 1 : 0;
    // Removes any drift out of the half-plane before moving the point back from centre-relative
    // coordinates.
    const auto finish = [&](vector p) { return C + (p - dot(p, t) * t); };
    if (m1 && minima != nullptr) {
        vector p;
        // A lemon's surface on the side of Q belongs to the arc centred at -M. With Rm = -3, r = 5
        // and Q at radius 6 on the equator, `w2` has length 9 and the result lies at radius 2.
        if (lemon) {
            const vector w2 = q + M;
            p = -M + (r / norm(w2)) * w2;
        } else if (!on_centre_circle) {
            p = M + (r / wl) * w;
        } else if (!at_tube_centre) {
            p = M + r * MAT_normalise_scaled(w);
        } else {
            p = (Rm + r) * e;
        }
        add(minima, surface, finish(p), tag);
    }
    if (m2 && maxima != nullptr) {
        vector p;
        if (lemon) {
            if (!on_centre_circle)
                p = M - (r / wl) * w;
            else if (!at_tube_centre)
                p = M - r * MAT_normalise_scaled(w);
            else
                p = (-Rm - r) * e;
        } else {
            const vector w2 = q + M;
            p = -M - (r / norm(w2)) * w2;
        }
        add(maxima, surface, finish(p), tag);
    }
}

int QSU_analytic_distance(QSU_analytic_list* minima, QSU_analytic_list* maxima, QSU_analytic_list* singular_minima,
                          QSU_analytic_list* singular_maxima, vector point, node* surface)
{
    // Clearing comes before the type check, so a rejected surface also leaves the supplied lists
    // empty.
    for (QSU_analytic_list* list : {minima, maxima, singular_minima, singular_maxima})
        if (list != nullptr) list->count = 0;
    switch (surface == nullptr ? 0 : DS_node_type(surface)) {
        case PLANE_nt:
            QSU__analytic_distance_plane(minima, maxima, singular_minima, singular_maxima, point, surface);
            return 0;
        case CYLINDER_nt:
            QSU__analytic_distance_cylinder(minima, maxima, singular_minima, singular_maxima, point, surface);
            return 0;
        case CONE_nt:
            QSU__analytic_distance_cone(minima, maxima, singular_minima, singular_maxima, point, surface);
            return 0;
        case SPHERE_nt:
            QSU__analytic_distance_sphere(minima, maxima, singular_minima, singular_maxima, point, surface);
            return 0;
        case TORUS_nt:
            QSU__analytic_distance_torus(minima, maxima, singular_minima, singular_maxima, point, surface);
            return 0;
        default:
            ERR_report(module_name, file_label, "QSU_analytic_distance", ERR_mild_interface, 0,
                       "*** Surface not analytic ***");
            return 1;
    }
}
