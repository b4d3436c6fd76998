// Duplicate surfaces: whether two surface nodes hold the same geometry,
// field by field in a fixed order (not whether they are the same point
// set). Surfaces that hold other geometry recurse through this test and the
// curve test; PE comparisons here serve PE curves as well.
//
// Invariants: nothing is written, made or kept; every real read from a
// variable-length field is first checked to lie inside it (a short array
// differs); chains of held geometry are followed through `QSU_depth_guard`,
// so geometry nested deeper than `QSU_geometry_depth_limit` is no duplicate.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

// Compares two surfaces by kind and supplies the agreement rules that the curve test uses too.
// Reals and vectors agree either within an absolute tol or, when tol is NULL_DOUBLE, by
// RES_equal_relative. COI_duplicate_surface normalises tol, rules out null, type and sense
// differences, enters the depth guard and then picks the comparison for the kind. Scalar fields
// and stored vectors are mostly tested before held geometry, whose curves and surfaces re-enter
// the public tests with the same tol. PE data is the exception: it is compared relatively,
// whatever tol the caller gave.
constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_DUPLICATE_SURFACE";

}  // namespace

// ---------------------------------------------------------------- agreement

bool coi__dup_reals(double a, double b, double tol)
{
    if (tol == NULL_DOUBLE) return RES_equal_relative(a, b);
    const double d = a - b;
    return d * d < tol * tol;
}

// The two modes measure differently: the relative one judges each component alone, the absolute
// one judges the length of the difference. At a tol of 0.01, a difference of (0.008, 0.008, 0)
// gives 0.000128 against 0.0001 and fails, though each component is within tol.
bool coi__dup_vectors(vector a, vector b, double tol)
{
    if (tol == NULL_DOUBLE)
        return RES_equal_relative(a.x, b.x) && RES_equal_relative(a.y, b.y) && RES_equal_relative(a.z, b.z);
    const vector d = a - b;
    return dot(d, d) < tol * tol;
}

// A negative field offset yields '+', so two nodes of a type without a sense field compare as
// equal in sense. The node must not be null; both public tests call this only after their null
// checks.
char coi__dup_sense(const node* geometry)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(geometry) + offset);
}

// ---------------------------------------------------------------- PE data

namespace {

int length_of(const void* n) { return n == nullptr ? 0 : DS_variable_length(n); }

bool same_int_arrays(const INT_VALUES_s* a, const INT_VALUES_s* b)
{
    // Null matches only null. An array of length 0 does not match a missing one, although
    // length_of gives 0 for both.
    if (a == nullptr || b == nullptr) return a == b;
    const int n = length_of(a);
    if (n != length_of(b)) return false;
    for (int i = 0; i < n; ++i)
        if (a->values[i] != b->values[i]) return false;
    return true;
}

// Takes no tol: the lengths must be equal and the values agree relatively, position by position.
bool same_real_arrays(const REAL_VALUES_s* a, const REAL_VALUES_s* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    const int n = length_of(a);
    if (n != length_of(b)) return false;
    for (int i = 0; i < n; ++i)
        if (!RES_equal_relative(a->values[i], b->values[i])) return false;
    return true;
}

bool same_keys(const KEY_s* a, const KEY_s* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    const int n = length_of(a);
    // The length comes from the node, not from a terminator, so a zero byte inside the key does
    // not end the comparison. Testing the lengths first keeps memcmp inside both strings.
    return n == length_of(b) && std::memcmp(a->string, b->string, static_cast<size_t>(n)) == 0;
}

}  // namespace

// A missing transform matches only another missing one; it is not equated with a transform that
// leaves points where they are. Passing NULL_DOUBLE makes the translation compare relatively, like
// the scale and the nine matrix entries.
bool coi__dup_transforms(const TRANSFORM_s* a, const TRANSFORM_s* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    if (a->flag != b->flag) return false;
    if (!RES_equal_relative(a->scale, b->scale)) return false;
    if (!coi__dup_vectors(a->translation_vector, b->translation_vector, NULL_DOUBLE)) return false;
    for (int i = 0; i < 9; ++i)
        if (!RES_equal_relative(a->rotation_matrix[i], b->rotation_matrix[i])) return false;
    return true;
}

// These three wrappers give the file-local helpers external linkage, so code in other files can
// call them.
bool coi__dup_int_arrays(const INT_VALUES_s* a, const INT_VALUES_s* b) { return same_int_arrays(a, b); }
bool coi__dup_real_arrays(const REAL_VALUES_s* a, const REAL_VALUES_s* b) { return same_real_arrays(a, b); }
bool coi__dup_keys(const KEY_s* a, const KEY_s* b) { return same_keys(a, b); }

// Unlike the array helpers, two nulls do not agree here: data must be present on both sides and be
// of the expected node type before the casts below are made.
bool coi__dup_int_pe_data(const node* a, const node* b)
{
    if (a == nullptr || b == nullptr || DS_node_type(a) != INT_PE_DATA_nt || DS_node_type(b) != INT_PE_DATA_nt)
        return false;
    const auto* da = reinterpret_cast<const INT_PE_DATA_s*>(a);
    const auto* db = reinterpret_cast<const INT_PE_DATA_s*>(b);
    return da->geom_type == db->geom_type && same_int_arrays(da->int_array, db->int_array) &&
           same_real_arrays(da->real_array, db->real_array);
}

bool coi__dup_ext_pe_data(const node* a, const node* b)
{
    if (a == nullptr || b == nullptr || DS_node_type(a) != EXT_PE_DATA_nt || DS_node_type(b) != EXT_PE_DATA_nt)
        return false;
    const auto* da = reinterpret_cast<const EXT_PE_DATA_s*>(a);
    const auto* db = reinterpret_cast<const EXT_PE_DATA_s*>(b);
    return same_keys(da->key, db->key) && same_int_arrays(da->int_array, db->int_array) &&
           same_real_arrays(da->real_array, db->real_array);
}

// Shared by PE surfaces and PE curves, which pass their fields in separately because their node
// types differ. n_a and n_b must not exceed the entries in geom_a and geom_b, as they are the only
// bounds on the loop.
bool coi__dup_pe_parts(char type_a, char type_b, const TRANSFORM_s* tf_a, const TRANSFORM_s* tf_b,
                       const node* data_a, const node* data_b, node* const* geom_a, int n_a, node* const* geom_b,
                       int n_b)
{
    if (type_a != type_b) return false;
    if (!coi__dup_transforms(tf_a, tf_b)) return false;
    // Any type other than 'I' is taken to carry external data; the helper then checks the data's
    // node type, so a mismatched node gives false instead of being misread.
    if (type_a == 'I' ? !coi__dup_int_pe_data(data_a, data_b) : !coi__dup_ext_pe_data(data_a, data_b)) return false;
    if (n_a != n_b) return false;
    for (int i = 0; i < n_a; ++i) {
        node* ga = geom_a[i];
        node* gb = geom_b[i];
        // Two null entries at the same position agree and the loop moves on; one null entry
        // against a node is a difference.
        if (ga == nullptr || gb == nullptr) {
            if (ga != gb) return false;
            continue;
        }
        const bool sa = DS_type_in_class(DS_node_type(ga), SURFACE_cl);
        const bool sb = DS_type_in_class(DS_node_type(gb), SURFACE_cl);
        if (sa != sb) return false;
        // With both entries in the same class, the class of ga picks the test for both; whatever
        // is not a surface goes to the curve test. Held geometry is compared relatively.
        if (sa ? !COI_duplicate_surface(ga, gb, NULL_DOUBLE) : !COI_duplicate_curve(ga, gb, NULL_DOUBLE)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- surfaces

namespace {

// No type check is made: the switch in COI_duplicate_surface must have established the kind first.
template <class T>
const T* as(const node* n)
{
    return reinterpret_cast<const T*>(n);
}

// Origin and x_axis count as well as the plane itself. Two planes with normal (0,0,1) through
// (0,0,0) and (1,0,0) hold the same points, but are no duplicates at a tol of 0.01.
bool coi__dup_plane(const node* a, const node* b, double tol)
{
    const auto* p = as<PLANE_s>(a);
    const auto* q = as<PLANE_s>(b);
    return coi__dup_vectors(p->pvec, q->pvec, tol) && coi__dup_vectors(p->normal, q->normal, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol);
}

bool coi__dup_cylinder(const node* a, const node* b, double tol)
{
    const auto* p = as<CYLINDER_s>(a);
    const auto* q = as<CYLINDER_s>(b);
    return coi__dup_vectors(p->pvec, q->pvec, tol) && coi__dup_vectors(p->axis, q->axis, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol) && coi__dup_reals(p->radius, q->radius, tol);
}

// Sine and cosine must both agree; the one tol serves positions, directions, radius and these
// ratios alike.
bool coi__dup_cone(const node* a, const node* b, double tol)
{
    const auto* p = as<CONE_s>(a);
    const auto* q = as<CONE_s>(b);
    return coi__dup_vectors(p->pvec, q->pvec, tol) && coi__dup_vectors(p->axis, q->axis, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol) && coi__dup_reals(p->radius, q->radius, tol) &&
           coi__dup_reals(p->sin_half_angle, q->sin_half_angle, tol) &&
           coi__dup_reals(p->cos_half_angle, q->cos_half_angle, tol);
}

// The axes are compared too, so spheres with equal centre and radius but turned axes differ.
bool coi__dup_sphere(const node* a, const node* b, double tol)
{
    const auto* p = as<SPHERE_s>(a);
    const auto* q = as<SPHERE_s>(b);
    return coi__dup_vectors(p->centre, q->centre, tol) && coi__dup_reals(p->radius, q->radius, tol) &&
           coi__dup_vectors(p->axis, q->axis, tol) && coi__dup_vectors(p->x_axis, q->x_axis, tol);
}

bool coi__dup_torus(const node* a, const node* b, double tol)
{
    const auto* p = as<TORUS_s>(a);
    const auto* q = as<TORUS_s>(b);
    return coi__dup_vectors(p->centre, q->centre, tol) && coi__dup_reals(p->major_radius, q->major_radius, tol) &&
           coi__dup_reals(p->minor_radius, q->minor_radius, tol) && coi__dup_vectors(p->axis, q->axis, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol);
}

// The radius is tested first, so a mismatch avoids the recursive comparison of the spines.
bool coi__dup_pipe(const node* a, const node* b, double tol)
{
    const auto* p = as<PIPE_s>(a);
    const auto* q = as<PIPE_s>(b);
    return coi__dup_reals(p->radius, q->radius, tol) && COI_duplicate_curve(p->spine, q->spine, tol);
}

// `count` knots with their multiplicities, both arrays checked to hold them.
bool same_knots(const KNOT_MULT_s* ma, const KNOT_SET_s* ka, const KNOT_MULT_s* mb, const KNOT_SET_s* kb, int count,
                double tol)
{
    // Arrays longer than count are accepted and their surplus is ignored; with a count of 4, an
    // array of 3 is a difference. A count of 0 passes even with null arrays.
    if (count < 0 || length_of(ma) < count || length_of(mb) < count || length_of(ka) < count ||
        length_of(kb) < count)
        return false;
    for (int i = 0; i < count; ++i)
        if (ma->mult[i] != mb->mult[i] || !coi__dup_reals(ka->knots[i], kb->knots[i], tol)) return false;
    return true;
}

// Here count is a number of reals, not of vertices, and tol applies to each real separately.
bool same_vertices(const BSPLINE_VERTICES_s* a, const BSPLINE_VERTICES_s* b, long count, double tol)
{
    if (count < 0 || length_of(a) < count || length_of(b) < count) return false;
    for (long i = 0; i < count; ++i)
        if (!coi__dup_reals(a->vertices[i], b->vertices[i], tol)) return false;
    return true;
}

bool coi__dup_b_surface(const node* a, const node* b, double tol)
{
    const NURBS_SURF_s* p = as<B_SURFACE_s>(a)->nurbs;
    const NURBS_SURF_s* q = as<B_SURFACE_s>(b)->nurbs;
    if (p == nullptr || q == nullptr) return p == q;
    // These fields must match exactly before any array is read, since the counts of p are then
    // used for both surfaces.
    if (p->u_degree != q->u_degree || p->v_degree != q->v_degree || p->n_u_vertices != q->n_u_vertices ||
        p->n_v_vertices != q->n_v_vertices || p->n_u_knots != q->n_u_knots || p->n_v_knots != q->n_v_knots ||
        p->u_periodic != q->u_periodic || p->v_periodic != q->v_periodic || p->u_closed != q->u_closed ||
        p->v_closed != q->v_closed || p->rational != q->rational || p->vertex_dim != q->vertex_dim)
        return false;
    if (!same_knots(p->u_knot_mult, p->u_knots, q->u_knot_mult, q->u_knots, p->n_u_knots, tol)) return false;
    if (!same_knots(p->v_knot_mult, p->v_knots, q->v_knot_mult, q->v_knots, p->n_v_knots, tol)) return false;
    // Casting the first factor makes both multiplications run in long instead of int. A net of 4
    // by 5 vertices with vertex_dim 3 gives 60 reals.
    const long count = static_cast<long>(p->n_u_vertices) * p->n_v_vertices * p->vertex_dim;
    return same_vertices(p->bspline_vertices, q->bspline_vertices, count, tol);
}

// Surfaces and ranges are matched by index, so a blend with its two sides exchanged is not a
// duplicate of the first unless the sides themselves agree.
bool coi__dup_blend(const node* a, const node* b, double tol)
{
    const auto* p = as<BLENDED_EDGE_s>(a);
    const auto* q = as<BLENDED_EDGE_s>(b);
    return p->blend_type == q->blend_type && COI_duplicate_surface(p->surface[0], q->surface[0], tol) &&
           COI_duplicate_surface(p->surface[1], q->surface[1], tol) && coi__dup_reals(p->range[0], q->range[0], tol) &&
           coi__dup_reals(p->range[1], q->range[1], tol) && COI_duplicate_curve(p->spine, q->spine, tol);
}

bool coi__dup_blend_bound(const node* a, const node* b, double tol)
{
    const auto* p = as<BLEND_BOUND_s>(a);
    const auto* q = as<BLEND_BOUND_s>(b);
    return p->boundary == q->boundary && COI_duplicate_surface(p->blend, q->blend, tol);
}

// The sign of the offset counts: 2 and -2 over the same surface differ at a tol of 0.01.
bool coi__dup_offset(const node* a, const node* b, double tol)
{
    const auto* p = as<OFFSET_SURF_s>(a);
    const auto* q = as<OFFSET_SURF_s>(b);
    return coi__dup_reals(p->offset, q->offset, tol) && COI_duplicate_surface(p->surface, q->surface, tol);
}

bool coi__dup_silh(const node* a, const node* b, double tol)
{
    const auto* p = as<SILH_SURF_s>(a);
    const auto* q = as<SILH_SURF_s>(b);
    return p->from_infinity == q->from_infinity && coi__dup_vectors(p->eye, q->eye, tol) &&
           COI_duplicate_surface(p->surface, q->surface, tol);
}

// The whole sweep vector is compared, length included, so (0,0,1) and (0,0,2) differ at a tol of
// 0.01 even over the same section.
bool coi__dup_swept(const node* a, const node* b, double tol)
{
    const auto* p = as<SWEPT_SURF_s>(a);
    const auto* q = as<SWEPT_SURF_s>(b);
    return coi__dup_vectors(p->sweep, q->sweep, tol) && COI_duplicate_curve(p->section, q->section, tol);
}

// The end points and parameters of the profile must agree as well as the profile curve, which is
// left until last because it recurses.
bool coi__dup_spun(const node* a, const node* b, double tol)
{
    const auto* p = as<SPUN_SURF_s>(a);
    const auto* q = as<SPUN_SURF_s>(b);
    return coi__dup_vectors(p->base, q->base, tol) && coi__dup_vectors(p->axis, q->axis, tol) &&
           coi__dup_vectors(p->start, q->start, tol) && coi__dup_vectors(p->end, q->end, tol) &&
           coi__dup_reals(p->start_param, q->start_param, tol) && coi__dup_reals(p->end_param, q->end_param, tol) &&
           coi__dup_vectors(p->x_axis, q->x_axis, tol) && COI_duplicate_curve(p->profile, q->profile, tol);
}

// No tol is passed on, and the count of internal_geom entries is the node's own variable length,
// as for PE curves.
bool coi__dup_pe_surf(const node* a, const node* b)
{
    const auto* p = as<PE_SURF_s>(a);
    const auto* q = as<PE_SURF_s>(b);
    return coi__dup_pe_parts(p->type, q->type, p->tf, q->tf, p->data, q->data, p->internal_geom, length_of(p),
                             q->internal_geom, length_of(q));
}

}  // namespace

bool COI_duplicate_surface(node* a, node* b, double tol)
{
    // A tol this small is replaced by the relative comparison, and the replaced value is what held
    // curves and surfaces receive.
    if (tol != NULL_DOUBLE && tol <= RES_relative) tol = NULL_DOUBLE;
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    const int type = DS_node_type(a);
    // Kinds are not converted into one another: a plane and an offset surface that covers the same
    // points end here as different.
    if (type != DS_node_type(b) || coi__dup_sense(a) != coi__dup_sense(b)) return false;
    // Entered only after the cheap tests, and kept as a named local so that it spans the recursive
    // comparisons in the switch.
    const QSU_depth_guard depth;
    if (!depth.entered) return false;
    switch (type) {
    case PLANE_nt: return coi__dup_plane(a, b, tol);
    case CYLINDER_nt: return coi__dup_cylinder(a, b, tol);
    case CONE_nt: return coi__dup_cone(a, b, tol);
    case SPHERE_nt: return coi__dup_sphere(a, b, tol);
    case TORUS_nt: return coi__dup_torus(a, b, tol);
    case PIPE_nt: return coi__dup_pipe(a, b, tol);
    case B_SURFACE_nt: return coi__dup_b_surface(a, b, tol);
    case BLENDED_EDGE_nt: return coi__dup_blend(a, b, tol);
    case BLEND_BOUND_nt: return coi__dup_blend_bound(a, b, tol);
    case OFFSET_SURF_nt: return coi__dup_offset(a, b, tol);
    case SILH_SURF_nt: return coi__dup_silh(a, b, tol);
    case SWEPT_SURF_nt: return coi__dup_swept(a, b, tol);
    case SPUN_SURF_nt: return coi__dup_spun(a, b, tol);
    case PE_SURF_nt: return coi__dup_pe_surf(a, b);
    // Reached only when both nodes share the old type; an old style surface against another kind,
    // or against null, has already returned false without a report.
    case PARASURF_nt:
    case CPS_nt:
        ERR_report(module_name, file_label, "COI_duplicate_surface", ERR_mild_internal, 0,
                   "Old style parametric geometry code deleted");
        return false;
    default:
        ERR_report(module_name, file_label, "COI_duplicate_surface", ERR_mild_internal, 0,
                   "Unrecognised surface $node", static_cast<const node*>(a));
        return false;
    }
}
