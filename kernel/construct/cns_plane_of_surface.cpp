// The plane of a surface: a PLANE itself, or for a B-surface whose control
// net lies in one plane within the linear resolution a new PLANE through
// its first control point. Nothing is reported; a B-surface that is not
// planar, whose net gives no two directions, or whose vertex array holds
// fewer vertices than its counts say, gives no plane.
#include "kernel/construct/cns.h"

#include "kernel/data/ds.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

namespace {

// Whether the net holds the vertices its counts say: a received surface is
// read here before anything else has checked it.
bool net_is_sound(const B_SURFACE_s* s, int dim)
{
    const NURBS_SURF_s* nurbs = s->nurbs;
    if (nurbs == nullptr || nurbs->bspline_vertices == nullptr || nurbs->n_u_vertices < 1 ||
        nurbs->n_v_vertices < 1)
        return false;
    const long needed = static_cast<long>(nurbs->n_u_vertices) * nurbs->n_v_vertices * dim;
    return DS_variable_length(nurbs->bspline_vertices) >= needed;
}

// Whether v is longer than tol, components below `RES_small` taken as 0.
bool longer_than(vector v, double tol)
{
    const vector s = MAT_snap_small_components(v);
    return dot(s, s) > tol * tol;
}

// The unit direction from p0 to the first of the points that lies farther
// than tol from it, or the zero vector.
template <class PointAt>
vector first_direction_away(vector p0, int count, double tol, PointAt point_at)
{
    for (int k = 0; k < count; ++k) {
        const vector d = point_at(k) - p0;
        if (longer_than(d, tol)) return MAT_normalise_scaled(d);
    }
    return {0.0, 0.0, 0.0};
}

// Whether the point's distance from the plane through p0 with unit normal
// n is at most tol.
bool within_plane(vector point, vector p0, vector n, double tol)
{
    const vector d = MAT_snap_small_components(point - p0);
    const double distance = dot(d, n);
    return distance * distance <= tol * tol;
}

node* plane_of_b_surface(B_SURFACE_s* s, int permanence)
{
    const double tol = RES_linear();
    if (s->nurbs == nullptr) return nullptr;
    const int dim = QSU_b_surf_vertex_dim(s);
    const bool rational = QSU_b_surf_rational(s);
    if (!((dim == 3 && !rational) || (dim == 4 && rational))) return nullptr;
    if (!net_is_sound(s, dim)) return nullptr;
    const int n_u = QSU_b_surf_n_u_vertices(s);
    const int n_v = QSU_b_surf_n_v_vertices(s);
    auto vertex = [s](int i, int j) {
        vector p{};
        QSU_b_surf_vertex(&p, s, i, j);
        return p;
    };

    const vector p0 = vertex(0, 0);
    const vector d1 = first_direction_away(p0, n_v, tol, [&](int j) { return vertex(n_u - 1, j); });
    const vector d2 = first_direction_away(p0, n_u, tol, [&](int i) { return vertex(i, n_v - 1); });
    const vector n = MAT_normalise_scaled(cross(d1, d2));
    if (!longer_than(d1, tol) || !longer_than(d2, tol) || !longer_than(n, tol)) return nullptr;

    for (int i = 0; i < n_u; ++i)
        for (int j = 0; j < n_v; ++j)
            if (!within_plane(vertex(i, j), p0, n, tol)) return nullptr;
    return reinterpret_cast<node*>(GDS_create_plane(p0, n, permanence, d1));
}

}  // namespace

node* CNS_plane_of_surface(node* surface, int permanence)
{
    if (surface == nullptr || DS_header_kind(*DS__header_of(surface)) == DS_kind_deleted) return nullptr;
    switch (DS_node_type(surface)) {
    case PLANE_nt:
        return surface;
    case B_SURFACE_nt:
        return plane_of_b_surface(reinterpret_cast<B_SURFACE_s*>(surface), permanence);
    default:
        return nullptr;
    }
}
