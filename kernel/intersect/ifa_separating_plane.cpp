// Faces against a separating plane: the sides of the faces' vertices (or of
// the middles of their ring edges) decide first; then the answer is proved
// by showing that neither a face nor an edge can bend back across the
// plane between its boundary points.
//
// The proof on a face rests on its surface's first derivatives: when P_u
// (or P_v) over the face's parameter box is never parallel to the plane,
// the height above the plane runs monotonically along every u (v) line of
// the face, so its extremes over the face are reached on the face's
// boundary. A bound on the normals alone would not do: a dome whose
// normals all point near the plane's normal can still rise across the
// plane in its middle with every vertex below it. Likewise an edge whose
// tangents are never parallel to the plane takes its extremes at its ends.
//
// Invariants:
// - A point is on the plane within its own tolerance (vertex or edge,
//   half the session precision when unset) plus half of `RES_linear`.
// - Every chain walked here is bounded: a chain that does not end leaves
//   the test undecided.
// - Nothing is written to the model; temporaries live in a scope of their
//   own.
#include "kernel/intersect/qtp.h"

#include "kernel/data/ds.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr double half_pi = 1.5707963267948966;
// No loop of a real face is this long.
constexpr long walk_limit = 10000000;

// The shared elements of one face.
struct shared_elements {
    FACE_s* face;
    HALFEDGE_s* const* halfedges;
    int n_halfedges;
    VERTEX_s* const* vertices;
    int n_vertices;
};

// What the vertex walk found of one face: the side (0 none yet, +1, -1),
// the number of points classified, and whether the walk already failed.
struct face_sides {
    int side = 0;
    int points = 0;
    bool failed = false;
};

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

double or_half_session(double tolerance) { return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance; }

int side_of_point(vector p, const PLANE_s* plane, double tolerance)
{
    const double d = dot(p - plane->pvec, plane->normal);
    if (d > tolerance) return 1;
    if (d < -tolerance) return -1;
    return 0;
}

bool listed_halfedge(const shared_elements& s, const HALFEDGE_s* h)
{
    if (h == nullptr || s.halfedges == nullptr) return false;
    for (int i = 0; i < s.n_halfedges; ++i)
        if (s.halfedges[i] == h) return true;
    return false;
}

bool listed_vertex(const shared_elements& s, const VERTEX_s* v)
{
    if (v == nullptr || s.vertices == nullptr) return false;
    for (int i = 0; i < s.n_vertices; ++i)
        if (s.vertices[i] == v) return true;
    return false;
}

bool shared_edge(const shared_elements& s, const EDGE_s* edge)
{
    if (edge == nullptr || s.halfedges == nullptr) return false;
    for (int i = 0; i < s.n_halfedges; ++i)
        if (s.halfedges[i] != nullptr && s.halfedges[i]->edge == edge) return true;
    return false;
}

// Calls visit(halfedge) for every halfedge of the face's loops; false when
// a visit asked to stop or a chain did not end.
template <typename Visit>
bool for_each_halfedge(FACE_s* face, Visit&& visit)
{
    long steps = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        if (++steps > walk_limit) return false;
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        while (h != nullptr) {
            if (++steps > walk_limit) return false;
            if (!visit(h)) return false;
            h = h->forward;
            if (h == first) break;
        }
    }
    return true;
}

// The middle of the halfedge's bounded curve; false when there is none.
bool halfedge_middle(vector* out, HALFEDGE_s* h)
{
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, h, true);
    if (bc.start == nullptr || bc.end == nullptr) return false;
    cvec middle{};
    if (QCU_mid_cvec(&middle, &start, &end, 0) == 4) return false;
    *out = middle.pvec;
    return true;
}

// Step 1 for one face: the sides of its vertices (of the middles of its
// ring edges), each on the plane only where shared.
face_sides vertex_sides(const shared_elements& s, const PLANE_s* plane)
{
    face_sides out;
    const double half_linear = 0.5 * RES_linear();
    const bool whole = for_each_halfedge(s.face, [&](HALFEDGE_s* h) {
        int side = 0;
        if (h->vertex != nullptr) {
            VERTEX_s* v = h->vertex;
            if (v->point == nullptr) return out.failed = true, false;
            side = side_of_point(v->point->pvec, plane, or_half_session(v->tolerance) + half_linear);
            if (side == 0 && !listed_vertex(s, v) && !listed_halfedge(s, h) && !listed_halfedge(s, h->forward))
                return out.failed = true, false;
        } else {
            if (h->edge == nullptr) return true;  // an isolated vertex's loop without a vertex: nothing to see
            vector middle{};
            if (!halfedge_middle(&middle, h)) return out.failed = true, false;
            side = side_of_point(middle, plane, or_half_session(h->edge->tolerance) + half_linear);
            if (side == 0 && !shared_edge(s, h->edge)) return out.failed = true, false;
        }
        ++out.points;
        if (side != 0) {
            if (out.side == 0) out.side = side;
            else if (out.side != side) return out.failed = true, false;
        }
        return true;
    });
    if (!whole) out.failed = true;
    return out;
}

bool exact_kind(const node* surface)
{
    const int type = DS_node_type(surface);
    return type == PLANE_nt || type == CYLINDER_nt || type == CONE_nt || type == SPHERE_nt || type == TORUS_nt;
}

// Step 4a for one face: a first derivative of its surface over its
// parameter box that is never parallel to the plane.
bool face_clear_of_plane(FACE_s* face, const PLANE_s* plane)
{
    node* surface = face->surface;
    if (surface == nullptr) return false;
    interval u = null_interval, v = null_interval;
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 0, nullptr) != 1) return false;
    const bool exact = exact_kind(surface);
    QSU_region region{};
    QSU_init_region(&region);
    bool clear = false;
    for (int flag = 1; flag >= 0 && !clear; --flag) {
        for (int which = 0; which < 2 && !clear; ++which) {
            direction_cone cone{null_vector, NULL_DOUBLE};
            if (QSU_reg_derivative_bound(nullptr, &cone, &region, surface, which == 0 ? 1 : 0, which == 0 ? 0 : 1, u,
                                         v, flag) != 0)
                continue;
            if (cone.cosine == NULL_DOUBLE || cone.axis.x == NULL_DOUBLE) continue;
            clear = QTP__cone_clear_of_plane(cone.axis, cone.cosine, exact, plane);
        }
    }
    QSU_free_region(&region);
    return clear;
}

bool ends_within(const ICS_results* hits, const cvec& start, const cvec& end)
{
    const double tol = RES_linear();
    long steps = 0;
    for (const ICS_results* hit = hits; hit != nullptr; hit = hit->next) {
        if (++steps > walk_limit) return false;
        if (hit->cvec == nullptr) return false;
        const vector p = hit->cvec->pvec;
        if (distance(p, start.pvec) > tol && distance(p, end.pvec) > tol) return false;
    }
    return true;
}

// Step 4b for one edge: it cannot cross the plane between its ends.
bool edge_clear_of_plane(HALFEDGE_s* h, PLANE_s* plane)
{
    box b = null_box;
    if (BOX_topol_item(&b, reinterpret_cast<node*>(h->edge), 0) == 0 &&
        COI_surface_box(reinterpret_cast<node*>(plane), b, RES_linear()) == 2)
        return true;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, h, true);
    if (bc.start == nullptr || bc.end == nullptr || start.curve == nullptr) return false;
    const interval range = QCU_parameterise_b_curve(&start, &end);
    if (range.low != NULL_DOUBLE && range.high != NULL_DOUBLE) {
        direction_cone cone{null_vector, NULL_DOUBLE};
        if (QCU_reg_tangent_cone(&cone, start.curve, 1, range.low, range.high, false, nullptr) == 0 &&
            cone.cosine != NULL_DOUBLE && cone.axis.x != NULL_DOUBLE &&
            QTP__cone_clear_of_plane(cone.axis, cone.cosine, false, plane))
            return true;
    }
    const int type = DS_node_type(start.curve);
    if (type == CIRCLE_nt || type == ELLIPSE_nt) {
        DS_temp_scope mark;
        ICS_results first{};
        cvec s = start, e = end;
        const ICS_intersect_t answer = ICS_intersect(&first, &s, &e, reinterpret_cast<node*>(plane), null_box, 0, 0,
                                                     nullptr, nullptr, 0, nullptr);
        if (answer == ICS_nointersection || answer == ICS_coincidence) return true;
        if (answer == ICS_intersections && ends_within(&first, start, end)) return true;
        return false;
    }
    if (type == INTERSECTION_nt) {
        cvec s = start, e = end;
        return COI_clash_curve_surface(&s, &e, reinterpret_cast<node*>(plane), nullptr, nullptr) == 2;
    }
    return false;
}

// Steps 4a and 4b for one face; false when a proof failed.
bool face_and_edges_clear(const shared_elements& s, PLANE_s* plane)
{
    if (!face_clear_of_plane(s.face, plane)) return false;
    return for_each_halfedge(s.face, [&](HALFEDGE_s* h) {
        if (h->edge == nullptr || shared_edge(s, h->edge)) return true;
        return edge_clear_of_plane(h, plane);
    });
}

// Step 4c: the side of an interior point, for a face whose vertices left
// its side open.
int interior_side(FACE_s* face, const PLANE_s* plane)
{
    svec inside{};
    if (QTP_interior_point_of_face(&inside, face) != 1) return 0;
    return side_of_point(inside.pvec, plane, RES_linear());
}

int sides_answer(int first, int second)
{
    if (first == -1 && second == 1) return QTP_sides_first_negative_second_positive;
    if (first == -1 && second == -1) return QTP_sides_both_negative;
    if (first == 1 && second == 1) return QTP_sides_both_positive;
    if (first == 1 && second == -1) return QTP_sides_first_positive_second_negative;
    return QTP_sides_no_answer;
}

bool coincident_with_plane(FACE_s* face, PLANE_s* plane)
{
    if (face->surface == nullptr) return false;
    const int answer = COI_surface_surface(face->surface, reinterpret_cast<node*>(plane));
    return answer == 0 || answer == 1;
}

}  // namespace

bool QTP__cone_clear_of_plane(vector axis, double cosine, bool exact, const PLANE_s* plane)
{
    const double linear = RES_linear();
    if (!(cosine > linear) || !(cosine > 0)) return false;
    const double l = AGA_acos(std::fabs(dot(axis, plane->normal)));
    const double m = AGA_acos(cosine);
    const double o = m + l - half_pi;
    if (std::fabs(o) > linear) return o < 0;
    return exact && m > linear;
}

int QTP__faces_side_of_surface(FACE_s* first, HALFEDGE_s* const* first_halfedges, int n_first_halfedges,
                               VERTEX_s* const* first_vertices, int n_first_vertices, FACE_s* second,
                               HALFEDGE_s* const* second_halfedges, int n_second_halfedges,
                               VERTEX_s* const* second_vertices, int n_second_vertices, node* surface)
{
    if (surface == nullptr || DS_node_type(surface) != PLANE_nt) return QTP_sides_no_answer;
    return QTP__faces_side_of_plane(first, first_halfedges, n_first_halfedges, first_vertices, n_first_vertices,
                                    second, second_halfedges, n_second_halfedges, second_vertices,
                                    n_second_vertices, reinterpret_cast<PLANE_s*>(surface));
}

int QTP__faces_side_of_plane(FACE_s* first, HALFEDGE_s* const* first_halfedges, int n_first_halfedges,
                             VERTEX_s* const* first_vertices, int n_first_vertices, FACE_s* second,
                             HALFEDGE_s* const* second_halfedges, int n_second_halfedges,
                             VERTEX_s* const* second_vertices, int n_second_vertices, PLANE_s* plane)
{
    if (first == nullptr || second == nullptr || plane == nullptr) return QTP_sides_no_answer;
    const shared_elements a{first, first_halfedges, n_first_halfedges, first_vertices, n_first_vertices};
    const shared_elements b{second, second_halfedges, n_second_halfedges, second_vertices, n_second_vertices};
    const face_sides sa = vertex_sides(a, plane);
    if (sa.failed) return QTP_sides_no_answer;
    const face_sides sb = vertex_sides(b, plane);
    if (sb.failed) return QTP_sides_no_answer;

    if (sa.points >= 3 && sa.side == 0 && sb.side != 0 && coincident_with_plane(first, plane)) {
        const int other = QTP__face_against_plane(second, second_halfedges, n_second_halfedges, second_vertices,
                                                  n_second_vertices, plane);
        if (other == QTP_face_positive) return QTP_sides_first_in_plane_second_positive;
        if (other == QTP_face_negative) return QTP_sides_first_in_plane_second_negative;
        return QTP_sides_no_answer;
    }
    if (sb.points >= 3 && sb.side == 0 && sa.side != 0 && coincident_with_plane(second, plane)) {
        const int other = QTP__face_against_plane(first, first_halfedges, n_first_halfedges, first_vertices,
                                                  n_first_vertices, plane);
        if (other == QTP_face_positive) return QTP_sides_second_in_plane_first_positive;
        if (other == QTP_face_negative) return QTP_sides_second_in_plane_first_negative;
        return QTP_sides_no_answer;
    }
    if (sa.side != 0 && sa.side == sb.side) return QTP_sides_no_answer;

    if (!face_and_edges_clear(a, plane) || !face_and_edges_clear(b, plane)) return QTP_sides_no_answer;
    const int side_a = sa.side != 0 ? sa.side : interior_side(first, plane);
    const int side_b = sb.side != 0 ? sb.side : interior_side(second, plane);
    return sides_answer(side_a, side_b);
}

int QTP__face_against_plane(FACE_s* face, HALFEDGE_s* const* halfedges, int n_halfedges, VERTEX_s* const* vertices,
                            int n_vertices, PLANE_s* plane)
{
    if (face == nullptr || plane == nullptr) return QTP_face_undecided;
    if (face->surface != nullptr && DS_node_type(face->surface) == B_SURFACE_nt) {
        const int answer = QTP__b_face_against_plane(face, halfedges, n_halfedges, vertices, n_vertices, plane);
        if (answer != QTP_face_undecided) return answer;
    }
    return QTP__gen_face_against_plane(face, halfedges, n_halfedges, vertices, n_vertices, plane);
}

int QTP__b_face_against_plane(FACE_s* face, HALFEDGE_s* const* halfedges, int n_halfedges, VERTEX_s* const* vertices,
                              int n_vertices, PLANE_s* plane)
{
    (void)vertices;
    (void)n_vertices;
    if (face == nullptr || plane == nullptr || face->surface == nullptr ||
        DS_node_type(face->surface) != B_SURFACE_nt)
        return QTP_face_undecided;
    const auto* surface = reinterpret_cast<const B_SURFACE_s*>(face->surface);
    interval fu = null_interval, fv = null_interval;
    if (QTP_face_outside_surface(&fu, &fv, face) != 0) return QTP_face_undecided;
    // The net decides only beside exactly one shared halfedge, whose row or
    // column (u or v, low or high end) is left out.
    if (n_halfedges != 1 || halfedges == nullptr || halfedges[0] == nullptr) return QTP_face_undecided;
    bool skip_u = false, skip_high = false, skip_any = false;
    {
        double constant = NULL_DOUBLE;
        unsigned char is_u = 1;
        char sense = '?';
        interval running = null_interval;
        if (QTP_halfedge_pbox(&constant, &is_u, &sense, &running, halfedges[0]) != 1) return QTP_face_undecided;
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, face->surface);
        const interval range = is_u != 0 ? space.u : space.v;
        const double linear = RES_linear();
        if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE || running.low == NULL_DOUBLE ||
            running.high == NULL_DOUBLE)
            return QTP_face_undecided;
        const interval across = is_u != 0 ? space.v : space.u;
        // It must run along the whole side.
        if (across.low == NULL_DOUBLE || std::fabs(running.low - across.low) > linear ||
            std::fabs(running.high - across.high) > linear)
            return QTP_face_undecided;
        if (std::fabs(constant - range.low) <= linear) skip_high = false;
        else if (std::fabs(constant - range.high) <= linear) skip_high = true;
        else return QTP_face_undecided;
        skip_u = is_u != 0;
        skip_any = true;
    }

    const int nu = QSU_b_surf_n_u_vertices(surface), nv = QSU_b_surf_n_v_vertices(surface);
    if (nu <= 0 || nv <= 0) return QTP_face_undecided;
    const double linear = RES_linear();
    int side = 0;
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            if (skip_any) {
                if (skip_u && i == (skip_high ? nu - 1 : 0)) continue;
                if (!skip_u && j == (skip_high ? nv - 1 : 0)) continue;
            }
            vector p{};
            QSU_b_surf_vertex(&p, surface, i, j);
            const int s = side_of_point(p, plane, linear);
            if (s == 0) return QTP_face_undecided;
            if (side == 0) side = s;
            else if (s != side) return QTP_face_undecided;
        }
    }
    if (side == 1) return QTP_face_positive;
    if (side == -1) return QTP_face_negative;
    return QTP_face_undecided;
}

int QTP__gen_face_against_plane(FACE_s* face, HALFEDGE_s* const* halfedges, int n_halfedges,
                                VERTEX_s* const* vertices, int n_vertices, PLANE_s* plane)
{
    if (face == nullptr || plane == nullptr) return QTP_face_undecided;
    const shared_elements s{face, halfedges, n_halfedges, vertices, n_vertices};
    const face_sides sides = vertex_sides(s, plane);
    if (sides.failed) return QTP_face_undecided;
    if (!face_and_edges_clear(s, plane)) return QTP_face_undecided;
    const int side = sides.side != 0 ? sides.side : interior_side(face, plane);
    if (side == 1) return QTP_face_positive;
    if (side == -1) return QTP_face_negative;
    return QTP_face_undecided;
}
