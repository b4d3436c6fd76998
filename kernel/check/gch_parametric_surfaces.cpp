// B-surface checks: the structure of a B-surface in both parameter
// directions (degrees, vertex counts, knots), its control points (safe box,
// periodic rows and columns) and the degeneracy of its sides, and the full
// check that adds the self-intersection test by level and cached state.
//
// Invariants:
//  - a check answers true when the surface passes; otherwise it reports its
//    steps' faults first and its own last, and answers false. Steps run in
//    order while the earlier ones pass;
//  - every count read from the "NURBS_SURF" is checked against the array it
//    indexes before anything is read through it: n_u x n_v x vertex_dim
//    against the vertex array (84), each direction's distinct knot count
//    against its knot and multiplicity arrays (87);
//  - the degeneracy list is freed on every way out of its walk;
//  - the checks change nothing they check: the surface's "SURFACE_DATA" may
//    be made on first use, and only the self-intersection test writes its
//    `self_int` state.
#include "kernel/check/gch.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_PARAMETRIC_SURFACES";

const void* address(const void* p) { return p; }

B_SURFACE_s* as_b_surface(node* n) { return reinterpret_cast<B_SURFACE_s*>(n); }

// The caller's result vector, or `scratch` when it gave none, set null.
vector& result_slot(vector* result, vector& scratch)
{
    vector& slot = result != nullptr ? *result : scratch;
    slot = null_vector;
    return slot;
}

// The number of values an array node holds; none when it is missing.
int values_held(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

constexpr GCH_knot_messages u_knot_messages{
    "Distinct u knot count $d exceeds the $d knots or the $d multiplicities held",
    "Number of u knots = $d should = vertex_count + order (= $d)",
    "U knot $f at position $d < U knot $f at position $d",
    "U knot $d multiplicity $d, should be >= 1",
    "U knot $d multiplicity $d, should be <= $d",
    "U knot at position $d multiplicity $d, must be <= $d",
    "U knots $f and $f should be equal from period (= $f)",
};

constexpr GCH_knot_messages v_knot_messages{
    "Distinct v knot count $d exceeds the $d knots or the $d multiplicities held",
    "Number of v knots = $d should = vertex_count + order (= $d)",
    "V knot $f at position $d < v knot $f at position $d",
    "V knot $d multiplicity $d, should be >= 1",
    "V knot $d multiplicity $d, should be <= $d",
    "V knot at position $d multiplicity $d, must be <= $d",
    "V knots $f and $f should be equal from period (= $f)",
};

GCH_knot_direction u_knots_of(const NURBS_SURF_s& n)
{
    return {n.u_knots, n.u_knot_mult, n.n_u_knots, n.u_degree, n.n_u_vertices, n.u_periodic != 0};
}

GCH_knot_direction v_knots_of(const NURBS_SURF_s& n)
{
    return {n.v_knots, n.v_knot_mult, n.n_v_knots, n.v_degree, n.n_v_vertices, n.v_periodic != 0};
}

// The vertex array holds n_u x n_v control points of the vertex dimension.
bool vertices_held(const NURBS_SURF_s& n)
{
    const long long needed = static_cast<long long>(n.n_u_vertices) * n.n_v_vertices * n.vertex_dim;
    const int held = values_held(n.bspline_vertices);
    if (needed <= held) return true;
    GCH__report(84, "Vertex counts $d x $d of dimension $d need $d values, the vertex array holds $d",
                static_cast<int>(n.n_u_vertices), static_cast<int>(n.n_v_vertices), static_cast<int>(n.vertex_dim),
                static_cast<int>(needed), held);
    return false;
}

vector vertex_at(const B_SURFACE_s* s, int i, int j)
{
    vector p{};
    QSU_b_surf_vertex(&p, s, i, j);
    return p;
}

// How many leading rows of a periodic direction repeat at its far end: the
// degree less the multiplicity of the first knot past the degree, plus one
// (one at least); 0 when no knot passes the degree.
int wrapped_rows(const GCH_knot_direction& knots)
{
    const int a = GCH__knot_past_degree(knots, true);
    if (a < 0) return 0;
    const int w = knots.degree - knots.mult->mult[a] + 1;
    return w == 0 ? 1 : std::min(w, knots.vertex_count);
}

// The sides of the surface's parameter box and which of them collapse.
struct side_marks {
    interval u;
    interval v;
    bool u_low;
    bool u_high;
    bool v_low;
    bool v_high;
};

// Where the degenerate lines of a B-surface touch its boundary (A to H).
struct line_marks {
    bool a = false, b = false, c = false, d = false, e = false, f = false, g = false, h = false;
};

bool near(double x, double y) { return std::fabs(x - y) <= RES_angular(); }

// Whether the degeneracy covers a collapsed side exactly.
bool covers_degenerate_side(const QSU_degeneracy_t& d, const side_marks& s)
{
    const double ua = d.u_range.low, ub = d.u_range.high, va = d.v_range.low, vb = d.v_range.high;
    const bool whole_v = near(va, s.v.low) && near(vb, s.v.high);
    const bool whole_u = near(ua, s.u.low) && near(ub, s.u.high);
    return (s.u_low && near(ua, s.u.low) && near(ub, s.u.low) && whole_v) ||
           (s.u_high && near(ua, s.u.high) && near(ub, s.u.high) && whole_v) ||
           (s.v_low && near(va, s.v.low) && near(vb, s.v.low) && whole_u) ||
           (s.v_high && near(va, s.v.high) && near(vb, s.v.high) && whole_u);
}

// Notes where a degenerate line touches the boundary.
void mark_line(line_marks& m, const QSU_degeneracy_t& d, const side_marks& s)
{
    const double ua = d.u_range.low, ub = d.u_range.high, va = d.v_range.low, vb = d.v_range.high;
    if (std::fabs(ub - ua) > RES_angular()) {
        const bool at_v_low = near(va, s.v.low);
        if (near(ua, s.u.low)) {
            (at_v_low ? m.a : m.b) = true;
        } else if (near(ub, s.u.high)) {
            (at_v_low ? m.c : m.d) = true;
        }
        return;
    }
    const bool at_u_low = near(ua, s.u.low);
    if (near(va, s.v.low)) {
        (at_u_low ? m.e : m.f) = true;
    } else if (near(vb, s.v.high)) {
        (at_u_low ? m.g : m.h) = true;
    }
}

// Walks the surface's degeneracies; true with the failing parameters when
// one is a point or two lines meet at a corner. The list is freed on every
// way out.
bool degeneracy_walk_fails(double& u, double& v, node* surface, const side_marks& sides)
{
    struct list_owner {
        QSU_degeneracies list;
        ~list_owner() { QSU_free_degeneracies(list); }
    } owner{QSU_degeneracy_list(surface)};

    line_marks marks;
    const double epsilon = RES_angular();
    int visited = 0;
    for (const QSU_degeneracy_t* d = owner.list.head; d != nullptr && visited < owner.list.count;
         d = d->next, ++visited) {
        if (covers_degenerate_side(*d, sides)) continue;
        if (std::fabs(d->u_range.high - d->u_range.low) <= epsilon &&
            std::fabs(d->v_range.high - d->v_range.low) <= epsilon) {
            u = d->u_range.low;
            v = d->v_range.low;
            return true;
        }
        mark_line(marks, *d, sides);
    }
    const struct {
        bool meet;
        double u, v;
    } corners[] = {{marks.a && marks.e, sides.u.low, sides.v.low},
                   {marks.b && marks.g, sides.u.low, sides.v.high},
                   {marks.c && marks.f, sides.u.high, sides.v.low},
                   {marks.d && marks.h, sides.u.high, sides.v.high}};
    for (const auto& corner : corners) {
        if (!corner.meet) continue;
        u = corner.u;
        v = corner.v;
        return true;
    }
    return false;
}

}  // namespace

bool GCH__b_surface_u_knot_count(node* surface)
{
    return GCH__knot_count(u_knots_of(*as_b_surface(surface)->nurbs), u_knot_messages);
}

bool GCH__b_surface_v_knot_count(node* surface)
{
    return GCH__knot_count(v_knots_of(*as_b_surface(surface)->nurbs), v_knot_messages);
}

bool GCH__b_surface_u_knots(node* surface)
{
    return GCH__knots(u_knots_of(*as_b_surface(surface)->nurbs), u_knot_messages);
}

bool GCH__b_surface_v_knots(node* surface)
{
    return GCH__knots(v_knots_of(*as_b_surface(surface)->nurbs), v_knot_messages);
}

bool GCH__b_surface_vertices(node* surface, vector* result)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    const B_SURFACE_s* s = as_b_surface(surface);
    const NURBS_SURF_s& n = *s->nurbs;
    const int n_u = n.n_u_vertices;
    const int n_v = n.n_v_vertices;
    for (int i = 0; i < n_u; ++i) {
        for (int j = 0; j < n_v; ++j) {
            const vector p = vertex_at(s, i, j);
            if (GCH__in_safe_box(p)) continue;
            out = p;
            GCH__report(12, "B-spline vertex outside safe box: $v", p);
            return false;
        }
    }
    if (n.u_periodic) {
        const int w = wrapped_rows(u_knots_of(n));
        for (int i = 0; i < w; ++i) {
            for (int j = 0; j < n_v; ++j) {
                const vector p = vertex_at(s, i, j);
                const vector q = vertex_at(s, n_u - w + i, j);
                if (GCH__points_coincide(p, q)) continue;
                out = q;
                GCH__report(85, "Vertices $v and $v not equal, should be if U periodic", p, q);
                return false;
            }
        }
    }
    if (n.v_periodic) {
        const int w = wrapped_rows(v_knots_of(n));
        for (int i = 0; i < n_u; ++i) {
            for (int k = 0; k < w; ++k) {
                const vector p = vertex_at(s, i, k);
                const vector q = vertex_at(s, i, n_v - w + k);
                if (GCH__points_coincide(p, q)) continue;
                out = q;
                GCH__report(85, "Vertices $v and $v not equal, should be if V periodic", p, q);
                return false;
            }
        }
    }
    return true;
}

bool GCH__b_surface_degeneracy(vector* result, node* surface)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const side_marks sides{space.u,
                           space.v,
                           space.u_start == QSU_degenerate,
                           space.u_end == QSU_degenerate,
                           space.v_start == QSU_degenerate,
                           space.v_end == QSU_degenerate};
    const NURBS_SURF_s& n = *as_b_surface(surface)->nurbs;

    bool failed = false;
    bool adjacent = false;
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    if ((sides.u_low || sides.u_high) && (sides.v_low || sides.v_high)) {
        failed = adjacent = true;
        u = sides.u_low ? sides.u.low : sides.u.high;
        v = sides.v_low ? sides.v.low : sides.v.high;
    }
    if ((sides.u_low && sides.u_high && n.u_degree == 1 && n.n_u_vertices == 2) ||
        (sides.v_low && sides.v_high && n.v_degree == 1 && n.n_v_vertices == 2)) {
        failed = true;
        u = (sides.u.low + sides.u.high) / 2.0;
        v = (sides.v.low + sides.v.high) / 2.0;
    }
    if (!failed) failed = degeneracy_walk_fails(u, v, surface, sides);
    if (!failed) return true;

    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) == 0) out = at.pvec;
    if (adjacent)
        GCH__report(141, "Bsurface has adjacent degenerate edges", out);
    else
        GCH__report(140, "Bsurface is degenerate", out);
    return false;
}

bool GCH__b_surface(vector* result, node* surface)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH_check_node_type(surface, B_SURFACE_nt);
    if (valid) {
        const B_SURFACE_s* s = as_b_surface(surface);
        valid = GCH_check_sense(s->sense) && GCH_check_node_type(s->nurbs, NURBS_SURF_nt);
        if (valid) {
            const NURBS_SURF_s& n = *s->nurbs;
            valid = GCH_check_dimension(n.vertex_dim) && GCH_check_order(n.u_degree + 1) &&
                    GCH_check_order(n.v_degree + 1) && GCH__vertex_count(n.n_u_vertices, n.u_degree + 1) &&
                    GCH__vertex_count(n.n_v_vertices, n.v_degree + 1) && vertices_held(n) &&
                    GCH__b_surface_u_knot_count(surface) && GCH__b_surface_v_knot_count(surface) &&
                    GCH__b_surface_u_knots(surface) && GCH__b_surface_v_knots(surface) &&
                    GCH__b_surface_vertices(surface, &out) && GCH__b_surface_degeneracy(&out, surface);
        }
    }
    if (valid) return true;
    GCH__report(138, "Invalid B surface: $node", address(surface));
    return false;
}

bool GCH__full_b_surface(vector* result, node* surface, int level)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (!GCH__b_surface(&out, surface)) {
        GCH__report(139, "Invalid B surface: $node", address(surface));
        return false;
    }
    B_SURFACE_s* s = as_b_surface(surface);
    const SURFACE_DATA_s* data = s->data != nullptr ? s->data : QSU_b_surf_init_data(s);
    const int state = data->self_int;
    if (level == 0) return true;
    if (level == 3 || state == 1 || state == 3 || (level == 2 && state == 4)) {
        switch (GCH_check_bsurf_self_int(&out, surface)) {
        case 1: return true;
        case 0:
            GCH__report(129, "Self intersecting B surface: $node", address(surface));
            return false;
        default:
            out = null_vector;
            GCH__report(1, "Self-intersection of B surface $node not checked", address(surface));
            return false;
        }
    }
    if (state == 2 || (level == 1 && state == 4)) return true;
    ERR_report(module_name, file_label, "GCH__full_b_surface", ERR_warning, 0, "unexpected enum for self-intersection");
    GCH__report(139, "Invalid B surface: $node", address(surface));
    return false;
}
