// CNS_SIMPLIFY: simpler exact forms of spline and SP-curve geometry. A
// rational B-curve or B-surface of constant weights becomes non-rational; a
// B-curve that is a line or circle becomes that line or circle; an SP-curve
// along a parameter line of its surface becomes that parameter curve, a
// straight one on a plane a line; a B-surface that is a plane, an extrusion
// or a surface of revolution of an exact profile becomes the analytic
// surface, oriented like the B-surface.
//
// Invariants: the argument is never changed; the result is a new node of
// the class asked for, or null; intermediate curves, profiles and refused
// candidates are deleted before return. NURBS counts read from a node are
// checked against the lengths of the arrays they index.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

// Both entry points, CNS_simplified_curve and CNS_simplified_surface, switch on the node type and
// try forms from simplest down. For B-geometry a rational node is first rebuilt without weights,
// then tested for an analytic form; the analytic form wins, the weightless copy is second best,
// and null means nothing simpler was found. SP-curves take their own path, which can lead back
// into the curve entry point when the extracted parameter curve is itself a B-curve. Surfaces are
// recognised by taking one profile curve and sweeping or spinning it. The caller's node is only
// read, and the caller owns what is returned.
constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SIMPLIFY";

node* as_node(void* p) { return static_cast<node*>(p); }

// Any value other than DS_permanent, not just DS_temporary, yields a temporary node.
int node_class(int perm) { return perm == DS_permanent ? DS_permanent : DS_temporary; }

// The offset is looked up by node type, so one accessor serves curves and surfaces alike. The
// node's class must have a sense field, as nothing here checks for one. The reference writes
// straight into the node, so it is used only on nodes made here.
char& sense_of(node* geometry)
{
    return *(reinterpret_cast<char*>(geometry) + DS_field_offset(DS_node_type(geometry), "sense"));
}

// Any sense that is not '-' counts as forward and becomes '-'.
void flip_sense(node* geometry)
{
    char& sense = sense_of(geometry);
    sense = sense == '-' ? '+' : '-';
}

// A null array counts as length 0, so it fails the checks below, whose required lengths are at
// least 1.
long length_of(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

// Whether the NURBS arrays hold what their counts say.
bool curve_data_sound(const NURBS_CURVE_s* nurbs)
{
    // Counts below 1 are refused first, so later code may read the first vertex and knot without
    // testing. Dimension 4 means a weight is stored after x, y and z.
    if (nurbs == nullptr || nurbs->n_vertices < 1 || nurbs->n_knots < 1 || nurbs->vertex_dim < 3 ||
        nurbs->vertex_dim > 4)
        return false;
    // Arrays may be longer than needed but not shorter: 5 vertices of dimension 4 need at least 20
    // doubles. The cast makes the product a long before it is compared.
    return length_of(nurbs->bspline_vertices) >= static_cast<long>(nurbs->n_vertices) * nurbs->vertex_dim &&
           length_of(nurbs->knots) >= nurbs->n_knots && length_of(nurbs->knot_mult) >= nurbs->n_knots;
}

bool surface_data_sound(const NURBS_SURF_s* nurbs)
{
    if (nurbs == nullptr || nurbs->n_u_vertices < 1 || nurbs->n_v_vertices < 1 || nurbs->n_u_knots < 1 ||
        nurbs->n_v_knots < 1 || nurbs->vertex_dim < 3 || nurbs->vertex_dim > 4)
        return false;
    // The net is a single array, so its length is the product of both counts and the dimension: 4
    // by 3 vertices of dimension 4 need 48 doubles.
    const long vertices = static_cast<long>(nurbs->n_u_vertices) * nurbs->n_v_vertices * nurbs->vertex_dim;
    return length_of(nurbs->bspline_vertices) >= vertices && length_of(nurbs->u_knots) >= nurbs->n_u_knots &&
           length_of(nurbs->u_knot_mult) >= nurbs->n_u_knots && length_of(nurbs->v_knots) >= nurbs->n_v_knots &&
           length_of(nurbs->v_knot_mult) >= nurbs->n_v_knots;
}

// The points of `count` homogeneous vertices of dimension 4 when every
// weight equals the first; false otherwise.
bool divided_vertices(std::vector<double>* points, const double* vertices, long count)
{
    // Reading index 3 needs at least one vertex of dimension 4, which both callers establish
    // beforehand. A zero or non-finite first weight is refused because the division below would
    // give no usable point.
    const double first = vertices[3];
    if (first == 0.0 || !std::isfinite(first)) return false;
    points->resize(static_cast<size_t>(count) * 3);
    for (long i = 0; i < count; ++i) {
        const double* v = vertices + 4 * i;
        // The comparison is relative, so a common weight of any size passes. A refusal part way
        // leaves the output partly filled, and callers must use it only when the result is true.
        if (!RES_equal_relative(v[3], first)) return false;
        // The stored coordinates are already multiplied by the weight: (4, 6, 2, 2) becomes the
        // point (2, 3, 1).
        for (int k = 0; k < 3; ++k) (*points)[3 * i + k] = v[k] / v[3];
    }
    return true;
}

std::vector<int> multiplicities_of(const KNOT_MULT_s* mult, int n)
{
    // The constructors called here take multiplicities as a plain int array, so the node's entries
    // are copied into one.
    std::vector<int> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[i] = mult->mult[i];
    return out;
}

bool is_open_curve(node* curve)
{
    // Codes 0 and 3 both count as not open. The answer guards the replacement of a B-curve by a
    // line.
    const int closure = QCU_classify_curve(curve);
    return closure != 0 && closure != 3;
}

// The parameter curve of the surface (a B-curve where one can be extracted,
// not a straight line in parameter space) at the first knot of its u (v) range,
// bounded whole; null when it cannot be made.
node* profile_at_first_knot(node* surface, bool constant_u)
{
    const NURBS_SURF_s* nurbs = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    const int degree = constant_u ? nurbs->u_degree : nurbs->v_degree;
    const int n = constant_u ? nurbs->n_u_knots : nurbs->n_v_knots;
    const BGE_mult* mult = (constant_u ? nurbs->u_knot_mult : nurbs->v_knot_mult)->mult;
    const double* knots = (constant_u ? nurbs->u_knots : nurbs->v_knots)->knots;
    // A B-spline of degree p is defined from its knot number p + 1, counted with multiplicity. For
    // a cubic whose first knot has multiplicity 4 that is distinct knot 0; with single knots it is
    // distinct knot 3.
    const int index = BGE_knot_index_from_start(degree + 1, n, mult);
    if (index < 0 || index >= n) return nullptr;
    node* profile = nullptr;
    // The direction argument is 0 for a curve of constant u and 1 for constant v. The curve is
    // temporary, and the caller must delete it.
    if (QCS_parameter_curve_unb(&profile, surface, constant_u ? 0 : 1, knots[index], false, true, DS_temporary) !=
        0) {
        if (profile != nullptr) GDS_delete_node(profile);
        return nullptr;
    }
    return profile;
}

// Turns the candidate to face the way the B-surface faces.
void orient_like(node* candidate, node* surface)
{
    svec on_surface{};
    // Each failure here returns with the candidate's sense untouched, so the sense it arrives with
    // is the fallback.
    if (QSU_any_svec(&on_surface, surface) != 0) return;
    vector n_surface{}, n_candidate{};
    if (QSU_normal(&n_surface, &on_surface, true) != 0 || vector_is_null(n_surface)) return;
    svec on_candidate{};
    // The candidate is evaluated at the same point in space as the B-surface, since the two need
    // not share a parameterisation.
    QCU_set_svec(&on_candidate, candidate, on_surface.pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_normal(&n_candidate, &on_candidate, true) != 0 || vector_is_null(n_candidate)) return;
    // Opposed unit normals give about -1 and agreeing ones about +1, so the threshold leaves wide
    // room for rounding. A result in between changes nothing.
    if (dot(n_surface, n_candidate) < -0.5) flip_sense(candidate);
}

node* simplified_sp_curve(node* curve, int perm)
{
    auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
    node* surface = sp->surface;
    if (surface == nullptr || sp->b_curve == nullptr) return nullptr;
    // A curve of no length is no parameter line and no segment: its ends and
    // middle coincide.
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    // Without finite ends there is no middle parameter to evaluate.
    if (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return nullptr;
    cvec a{}, b{}, m{};
    if (QCU_cvec_at_parm(&a, nullptr, 0, space.range.low, curve) >= 3 || vector_is_null(a.pvec)) return nullptr;
    if (QCU_cvec_at_parm(&b, nullptr, 0, space.range.high, curve) >= 3 || vector_is_null(b.pvec)) return nullptr;
    if (QCU_cvec_at_parm(&m, nullptr, 0, 0.5 * (space.range.low + space.range.high), curve) >= 3 ||
        vector_is_null(m.pvec))
        return nullptr;
    const auto coincide = [](vector p, vector q) { return std::sqrt(dot(p - q, p - q)) <= RES_linear(); };
    // The middle point keeps closed curves in: a full circle from (1, 0, 0) back to itself has its
    // middle at (-1, 0, 0) and passes, although its ends coincide.
    if (coincide(a.pvec, b.pvec) && coincide(a.pvec, m.pvec)) return nullptr;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    QCU_sp_iso_info iso{};
    // This test comes before the plane test, so a segment along a parameter line of a plane is
    // handled here too.
    if (QCU_sp_curve_isoparameter(&iso, surface, &start, &end)) {
        node* line = nullptr;
        if (QCS_parameter_curve_unb(&line, surface, iso.constant_u ? 0 : 1, iso.value, false, true,
                                    node_class(perm)) != 0) {
            if (line != nullptr) GDS_delete_node(line);
            return nullptr;
        }
        if (line == nullptr) return nullptr;
        // The extracted curve runs with the surface parameter, so it is reversed when the SP-curve
        // runs the other way. Doing this before the simplification lets nonrational_b_curve copy
        // the reversed sense.
        if (!iso.same_direction) flip_sense(line);
        if (DS_node_type(line) == B_CURVE_nt) {
            // The call goes no deeper than one level, because the B-curve case never comes back to
            // SP-curves. A null answer leaves the extracted curve itself as the result.
            node* simpler = CNS_simplified_curve(line, perm);
            if (simpler != nullptr) {
                GDS_delete_node(line);
                return simpler;
            }
        }
        return line;
    }
    const NURBS_CURVE_s* nurbs = sp->b_curve->nurbs;
    // Degree 1 with two vertices is one straight segment in parameter space, and a plane maps it
    // to a straight segment in space. On a curved surface the image could bend, and more vertices
    // could form a polyline.
    if (DS_node_type(surface) != PLANE_nt || nurbs == nullptr || nurbs->degree != 1 || nurbs->n_vertices != 2)
        return nullptr;
    const vector chord = b.pvec - a.pvec;
    // The chord must have length before it can be normalised.
    if (std::sqrt(dot(chord, chord)) <= RES_linear()) return nullptr;
    node* line = as_node(GDS_create_line(a.pvec, MAT_normalise(chord), node_class(perm)));
    if (sp->sense == '-') flip_sense(line);
    return line;
}

}  // namespace

// Null means that the curve was not rational, its weights differ or the new curve was refused; the
// caller then falls back on the original.
node* nonrational_b_curve(node* curve, int perm)
{
    const NURBS_CURVE_s* nurbs = reinterpret_cast<const B_CURVE_s*>(curve)->nurbs;
    if (!curve_data_sound(nurbs) || nurbs->vertex_dim != 4) return nullptr;
    std::vector<double> points;
    if (!divided_vertices(&points, nurbs->bspline_vertices->vertices, nurbs->n_vertices)) return nullptr;
    // Degree, knots and multiplicities carry over unchanged, because dividing out a common weight
    // changes neither the shape nor the parameterisation.
    const std::vector<int> mult = multiplicities_of(nurbs->knot_mult, nurbs->n_knots);
    B_CURVE_s* made = nullptr;
    const CNS_b_curve_result_t result =
        CNS_b_curve(&made, nurbs->degree, nurbs->n_vertices, points.data(), nurbs->n_knots, nurbs->knots->knots,
                    mult.data(), false, nurbs->knot_type, false, false, nurbs->periodic, false, nurbs->closed, false, 3,
                    false, nurbs->curve_form, node_class(perm));
    if (result != CNS_b_curve_made) {
        if (made != nullptr) GDS_delete_node(as_node(made));
        return nullptr;
    }
    // The curve constructor is not given a sense, so it is copied afterwards. The surface
    // constructor below receives it as an argument.
    made->sense = reinterpret_cast<const B_CURVE_s*>(curve)->sense;
    return as_node(made);
}

// Works like nonrational_b_curve, but over the whole net: one differing weight among all the
// vertices refuses the surface.
node* nonrational_b_surface(node* surface, int perm)
{
    const auto* b = reinterpret_cast<const B_SURFACE_s*>(surface);
    const NURBS_SURF_s* nurbs = b->nurbs;
    if (!surface_data_sound(nurbs) || nurbs->vertex_dim != 4) return nullptr;
    std::vector<double> points;
    if (!divided_vertices(&points, nurbs->bspline_vertices->vertices,
                          static_cast<long>(nurbs->n_u_vertices) * nurbs->n_v_vertices))
        return nullptr;
    const std::vector<int> u_mult = multiplicities_of(nurbs->u_knot_mult, nurbs->n_u_knots);
    const std::vector<int> v_mult = multiplicities_of(nurbs->v_knot_mult, nurbs->n_v_knots);
    B_SURFACE_s* made = nullptr;
    const CNS_b_surface_result_t result = CNS_b_surface(
        &made, nurbs->u_degree, nurbs->v_degree, nurbs->n_u_vertices, nurbs->n_v_vertices, points.data(),
        nurbs->n_u_knots, nurbs->n_v_knots, nurbs->u_knots->knots, nurbs->v_knots->knots, u_mult.data(),
        v_mult.data(), false, nurbs->u_knot_type, nurbs->v_knot_type, false, false, nurbs->u_periodic,
        nurbs->v_periodic, false, nurbs->u_closed, nurbs->v_closed, false, 3, false, nurbs->surface_form, false, 0,
        b->sense, node_class(perm));
    if (result != CNS_b_surface_made) {
        if (made != nullptr) GDS_delete_node(as_node(made));
        return nullptr;
    }
    return as_node(made);
}

// The result is the unbounded line or full circle under the curve, not a piece trimmed to its
// ends. A curve of kind 1 whose centre cannot be found gives null and is not tried as a line.
node* simple_form_of_b_curve(node* curve, int perm)
{
    vector point{}, direction{};
    const int kind = REN_plane_of_curve(&point, &direction, curve, nullptr);
    if (kind == 1) {
        vector centre{}, normal{};
        double radius = 0.0;
        if (QCU_centre(&centre, &normal, &radius, curve) == 0)
            return as_node(GDS_create_circle(centre, MAT_normalise(normal), radius, node_class(perm), null_vector));
    } else if (kind == 0 && !vector_is_null(direction) && is_open_curve(curve)) {
        return as_node(GDS_create_line(point, MAT_normalise(direction), node_class(perm)));
    }
    return nullptr;
}

bool try_planar_form(node** plane, node* surface, int perm)
{
    *plane = CNS_plane_of_surface(surface, node_class(perm));
    return *plane != nullptr;
}

// A plane is tried first, as it needs no profile. Otherwise one parameter curve is taken as
// profile and swept or spun, and the outcome is kept only if it is an analytic surface.
node* simple_form_of_b_surface(node* surface, int perm)
{
    node* candidate = nullptr;
    if (!try_planar_form(&candidate, surface, perm)) {
        // The function can be called directly, and profile_at_first_knot indexes the knot arrays
        // without checking their lengths.
        if (!surface_data_sound(reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs)) return nullptr;
        vector first{}, second{};
        int kind = 3;
        const int code = QSU_plane_of_surface(&first, &second, &kind, surface);
        vector point{}, axis{};
        int around = 3;
        const bool spin = code == 2;
        // Both kinds start at 3, which is refused below, so a query that leaves them unset ends in
        // null.
        int profile_kind = kind;
        if (spin) {
            if (QCS_surface_symmetry(&point, &axis, &around, surface) == 2) return nullptr;
            profile_kind = around;
        }
        if (profile_kind != 0 && profile_kind != 1 && profile_kind != 2) return nullptr;
        // Kind 1 takes the profile along constant v; kinds 0 and 2 take it along constant u.
        const bool constant_u = profile_kind != 1;
        node* profile = profile_at_first_knot(surface, constant_u);
        if (profile == nullptr) return nullptr;
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, profile);
        const int made = spin ? CNS_spun_surface(&candidate, &start, &end, point, MAT_normalise(axis), 1.0, 0.0,
                                                 CNS_spun_analytic, false, node_class(perm))
                              : CNS_swept_surface(&candidate, &start, &end, first, 1, node_class(perm));
        if (made != (spin ? 6 : 4)) candidate = nullptr;
        if (candidate != nullptr) {
            const int type = DS_node_type(candidate);
            // A swept, spun or B-surface result is no simpler than the input, so it is deleted and
            // refused.
            if (type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == B_SURFACE_nt) {
                GDS_delete_node(candidate);
                candidate = nullptr;
            } else if (constant_u) {
                // This sets the sense kept when orient_like cannot compare normals; when it can,
                // its comparison decides.
                flip_sense(candidate);
            }
        }
        // The profile goes on success and refusal alike, before the null test can return.
        GDS_delete_node(profile);
        if (candidate == nullptr) return nullptr;
    }
    orient_like(candidate, surface);
    return candidate;
}

// The result is a separate node even when only the weights were removed. Null means keep the
// original, and it is also the answer for unsupported types, two of which are reported as mild
// errors.
node* CNS_simplified_curve(node* curve, int perm)
{
    if (curve == nullptr) return nullptr;
    switch (DS_node_type(curve)) {
    case PARACURVE_nt:
        ERR_report(module_name, file_label, "CNS_simplified_curve", ERR_mild_internal, 0,
                   "Can no longer simplify a Paracurve");
        return nullptr;
    case CPC_nt:
        ERR_report(module_name, file_label, "CNS_simplified_curve", ERR_mild_internal, 0,
                   "Can no longer simplify a CPC");
        return nullptr;
    case B_CURVE_nt: {
        const NURBS_CURVE_s* nurbs = reinterpret_cast<const B_CURVE_s*>(curve)->nurbs;
        if (!curve_data_sound(nurbs)) return nullptr;
        if (!nurbs->rational) return simple_form_of_b_curve(curve, perm);
        node* plain = nonrational_b_curve(curve, perm);
        // Differing weights do not rule out a simple form: an exact circular arc written as a
        // rational quadratic has them, and can still be recognised from the original curve.
        if (plain == nullptr) return simple_form_of_b_curve(curve, perm);
        node* simple = simple_form_of_b_curve(plain, perm);
        if (simple == nullptr) return plain;
        // The weightless copy served only for the recognition, so it is deleted once a line or
        // circle replaces it.
        GDS_delete_node(plain);
        return simple;
    }
    case SP_CURVE_nt: return simplified_sp_curve(curve, perm);
    default: return nullptr;
    }
}

// Follows the same order of preference as CNS_simplified_curve: analytic surface, then weightless
// B-surface, then null.
node* CNS_simplified_surface(node* surface, int perm)
{
    if (surface == nullptr) return nullptr;
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
        ERR_report(module_name, file_label, "CNS_simplified_surface", ERR_mild_internal, 0,
                   "Can no longer simplify a Parasurf");
        return nullptr;
    case CPS_nt:
        ERR_report(module_name, file_label, "CNS_simplified_surface", ERR_mild_internal, 0,
                   "Can no longer simplify a CPS");
        return nullptr;
    case B_SURFACE_nt: {
        const NURBS_SURF_s* nurbs = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
        if (!surface_data_sound(nurbs)) return nullptr;
        // A surface without weights has no intermediate copy to fall back on, so failing to
        // recognise it yields null.
        if (!nurbs->rational) return simple_form_of_b_surface(surface, perm);
        node* plain = nonrational_b_surface(surface, perm);
        if (plain == nullptr) return simple_form_of_b_surface(surface, perm);
        node* simple = simple_form_of_b_surface(plain, perm);
        if (simple == nullptr) return plain;
        GDS_delete_node(plain);
        return simple;
    }
    default: return nullptr;
    }
}
