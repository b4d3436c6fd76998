// Field accessors of B-surfaces: the scalar fields, knots and vertices of a
// `B_SURFACE`'s "NURBS_SURF" data, its valid parameter ranges and knot
// classification. Setters log the data node before the first store into it
// after a mark.
#include "kernel/maths/qsu.h"

#include "kernel/maths/bge.h"

namespace {

// Returned by reference, so the accessors read the node itself, not a copy. `s->nurbs` must not be
// null, as nothing here tests it.
const NURBS_SURF_s& data(const B_SURFACE_s* s) { return *s->nurbs; }

// Gives a setter the data node with any logging already done. A store must go through the returned
// pointer: writing by way of `s->nurbs` directly would skip the log.
NURBS_SURF_s* data_for_write(B_SURFACE_s* s)
{
    node* n = reinterpret_cast<node*>(s->nurbs);
    // Kind 0 in the node's header is the one case that is logged; any other kind is handed out as
    // it is.
    if (DS_header_kind(*DS_header_of(n)) == 0) DS__log(n);
    return s->nurbs;
}

double range_end(int p, int n_knots, const KNOT_MULT_s* m, const KNOT_SET_s* k, bool high)
{
    // The valid range of a B-spline begins and ends at knot p + 1 from each end, counting repeated
    // knots. With degree 3 and multiplicities 4, 1, 4 the fourth knot from the start is distinct
    // knot 0 and the fourth from the end is distinct knot 2. With ten simple knots they are 3 and
    // 6.
    const int i = high ? BGE_knot_index_from_end(p + 1, n_knots, m->mult)
                       : BGE_knot_index_from_start(p + 1, n_knots, m->mult);
    return k->knots[i];
}

}  // namespace

int QSU_b_surf_u_degree(const B_SURFACE_s* s) { return data(s).u_degree; }
int QSU_b_surf_v_degree(const B_SURFACE_s* s) { return data(s).v_degree; }
int QSU_b_surf_n_u_vertices(const B_SURFACE_s* s) { return data(s).n_u_vertices; }
int QSU_b_surf_n_v_vertices(const B_SURFACE_s* s) { return data(s).n_v_vertices; }
int QSU_b_surf_n_u_knots(const B_SURFACE_s* s) { return data(s).n_u_knots; }
int QSU_b_surf_n_v_knots(const B_SURFACE_s* s) { return data(s).n_v_knots; }
// `index` counts distinct knots, the same index as for the knot value, and is not range checked.
int QSU_b_surf_u_knot_mult(const B_SURFACE_s* s, int index) { return data(s).u_knot_mult->mult[index]; }
int QSU_b_surf_v_knot_mult(const B_SURFACE_s* s, int index) { return data(s).v_knot_mult->mult[index]; }
double QSU_b_surf_u_knot(const B_SURFACE_s* s, int index) { return data(s).u_knots->knots[index]; }
double QSU_b_surf_v_knot(const B_SURFACE_s* s, int index) { return data(s).v_knots->knots[index]; }
// Gives the stored type as it is, which may be `BGE_knots_unclassified`; the classify functions
// below compute one in that case.
int QSU_b_surf_u_knot_type(const B_SURFACE_s* s) { return data(s).u_knot_type; }
int QSU_b_surf_v_knot_type(const B_SURFACE_s* s) { return data(s).v_knot_type; }
bool QSU_b_surf_u_closed(const B_SURFACE_s* s) { return data(s).u_closed; }
bool QSU_b_surf_v_closed(const B_SURFACE_s* s) { return data(s).v_closed; }
bool QSU_b_surf_u_periodic(const B_SURFACE_s* s) { return data(s).u_periodic; }
bool QSU_b_surf_v_periodic(const B_SURFACE_s* s) { return data(s).v_periodic; }
bool QSU_b_surf_rational(const B_SURFACE_s* s) { return data(s).rational; }
// Counts the weight too: a rational vertex in space has 4 values.
int QSU_b_surf_vertex_dim(const B_SURFACE_s* s) { return data(s).vertex_dim; }

void QSU_b_surf_vertex(vector* out, const B_SURFACE_s* s, int u_index, int v_index)
{
    const NURBS_SURF_s& d = data(s);
    // Vertices are stored with the v index running fastest. With 5 v vertices of 4 values, vertex
    // (2, 3) starts at value (2 * 5 + 3) * 4 = 52.
    const double* vertex = d.bspline_vertices->vertices + (u_index * d.n_v_vertices + v_index) * d.vertex_dim;
    // Coordinates that the vertex lacks stay 0.
    double value[3] = {0.0, 0.0, 0.0};
    // The weight of a rational vertex is its last value, not a coordinate:
    // a rational vertex of 3 values is a point of the plane (z 0).
    const int coordinates = d.rational ? d.vertex_dim - 1 : d.vertex_dim;
    // `value` has room for three coordinates, so further ones are dropped.
    const int count = coordinates < 3 ? coordinates : 3;
    for (int i = 0; i < count; ++i) value[i] = vertex[i];
    // Coordinates are stored multiplied by the weight, so the stored vertex (2, 4, 6, 2) is the
    // point (1, 2, 3). The weight must not be zero.
    if (d.rational)
        for (int i = 0; i < count; ++i) value[i] /= vertex[d.vertex_dim - 1];
    *out = {value[0], value[1], value[2]};
}

double QSU_b_surf_u_low(const B_SURFACE_s* s)
{
    const NURBS_SURF_s& d = data(s);
    return range_end(d.u_degree, d.n_u_knots, d.u_knot_mult, d.u_knots, false);
}
double QSU_b_surf_u_high(const B_SURFACE_s* s)
{
    const NURBS_SURF_s& d = data(s);
    return range_end(d.u_degree, d.n_u_knots, d.u_knot_mult, d.u_knots, true);
}
double QSU_b_surf_v_low(const B_SURFACE_s* s)
{
    const NURBS_SURF_s& d = data(s);
    return range_end(d.v_degree, d.n_v_knots, d.v_knot_mult, d.v_knots, false);
}
double QSU_b_surf_v_high(const B_SURFACE_s* s)
{
    const NURBS_SURF_s& d = data(s);
    return range_end(d.v_degree, d.n_v_knots, d.v_knot_mult, d.v_knots, true);
}

// Returns the stored type unless it is unclassified or `force` is set. A computed type is not
// stored, so this stays a pure read; a caller that wants to keep it passes it to the setter.
int QSU_b_surf_classify_u_knots(const B_SURFACE_s* s, bool force)
{
    const NURBS_SURF_s& d = data(s);
    if (d.u_knot_type != BGE_knots_unclassified && !force) return d.u_knot_type;
    return BGE_classify_knots(d.u_degree, d.n_u_knots, d.u_knots->knots, d.u_knot_mult->mult);
}
int QSU_b_surf_classify_v_knots(const B_SURFACE_s* s, bool force)
{
    const NURBS_SURF_s& d = data(s);
    if (d.v_knot_type != BGE_knots_unclassified && !force) return d.v_knot_type;
    return BGE_classify_knots(d.v_degree, d.n_v_knots, d.v_knots->knots, d.v_knot_mult->mult);
}

// Only the low 8 bits of `value` are kept.
void QSU_b_surf_set_u_knot_type(B_SURFACE_s* s, int value) { data_for_write(s)->u_knot_type = static_cast<unsigned char>(value); }
void QSU_b_surf_set_v_knot_type(B_SURFACE_s* s, int value) { data_for_write(s)->v_knot_type = static_cast<unsigned char>(value); }
// Writes the flag only. The end letters cached in "SURFACE_DATA" depend on it but are not reset
// here.
void QSU_b_surf_set_u_closed(B_SURFACE_s* s, bool value) { data_for_write(s)->u_closed = value; }
void QSU_b_surf_set_v_closed(B_SURFACE_s* s, bool value) { data_for_write(s)->v_closed = value; }
