// Conversion of surfaces to B-surfaces: the "B_SURFACE" form of a parameter
// region of any surface, exact where the kind of surface allows (planes,
// B-surfaces, surfaces of revolution and extrusion, rolling-ball blends
// fitted as variable-radius blends) and otherwise by the general
// approximation within the tolerance.
//
// Invariants:
// - a result code of 3 comes with a null result and leaves nothing behind:
//   every surface, curve or NURBS record made on the way is deleted on every
//   path, an unwinding failure included;
// - a result other than 3 that holds a surface holds a "B_SURFACE" whose
//   sense is that of the source (the conversions work on the
//   parameterisation, and the sense of a '-' source is put on at the end);
// - with cubic wanted no degree of an exact result exceeds 3, and with
//   non-rational wanted no exact result is rational: anything else goes to
//   the approximation.
#include "kernel/construct/std.h"

#include "kernel/construct/bsu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "STD";
constexpr const char* file_label = "STD_CONVERT_SURFACE";

node* as_node(void* p) { return static_cast<node*>(p); }

// Works for any node type by looking the field up by name. A negative offset means the type has no
// "sense" field, and such a node counts as '+', so callers need not test the type first.
char sense_of(node* geometry)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(geometry) + offset);
}

// Common fallback of the converters below. The approximation writes through `result`, which each
// caller has already set to null, and its code is handed back unchanged, so callers can return it
// as their own.
int approximate(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                double tolerance, int perm)
{
    STD_approx_args args{};
    args.result = result;
    args.surface = surface;
    args.u_low = u_low;
    args.u_high = u_high;
    args.v_low = v_low;
    args.v_high = v_high;
    args.tolerance = tolerance;
    args.allocation = perm;
    args.interpolate = false;
    args.own_parameters = false;
    args.ratio = NULL_DOUBLE;
    args.max_net_size = NULL_INT;
    args.required_splits = nullptr;
    args.free_on_failure = 1;
    args.evaluator = nullptr;
    args.classifier = nullptr;
    return STD_approx_surface(args);
}

// The braces fill the record by position, so the order here must follow the field order of
// `STD_region_conversion`. Callers pass their cubic request as `line_flag` and their non-rational
// request as `curve_option`.
STD_region_conversion region_of(node* surface, double u_low, double u_high, double v_low, double v_high,
                                double tolerance, bool line_flag, bool curve_option, int perm)
{
    return {surface, u_low, u_high, v_low, v_high, tolerance, line_flag, curve_option, perm};
}

// The bound is inclusive. Null parameters get no special treatment here, so callers rule out
// `NULL_DOUBLE` before comparing.
bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

// Frees a variable-radius blend record when the scope ends, an unwind
// included.
struct vrb_record {
    // Owned by the record; null is allowed and frees nothing. A copied record would free the same
    // data twice, so build it in place and do not pass it by value.
    CNS_vrb_data* data;
    ~vrb_record()
    {
        if (data != nullptr) CNS_free_vrb_data(data);
    }
};

// Raises one direction of the B-surface's data to degree 3 into new data
// sized for it, which replace the old: false when the raising fails.
bool raise_to_cubic(B_SURFACE_s* surface, bool in_u)
{
    // Read afresh on each call: when u has been raised first, the v call starts from the data with
    // the raised u direction and sizes its new net from that.
    NURBS_SURF_s* old = surface->nurbs;
    const int degree = in_u ? old->u_degree : old->v_degree;
    if (degree >= 3) return true;
    const int amount = 3 - degree;
    // Room for the end conditions the raising may insert (up to the degree at
    // each end, with a further knot) and for `amount` more copies of every
    // distinct knot.
    const int n_knots = in_u ? old->n_u_knots : old->n_v_knots;
    // An upper bound, not the final count. A degree 1 direction with 2 vertices and 2 knots has
    // amount 2, giving 2 + 2 + 2 * 3 = 10 rows, while the single cubic span it becomes needs 4.
    const int n_rows = (in_u ? old->n_u_vertices : old->n_v_vertices) + 2 * degree + amount * (n_knots + 1);
    const int n_across = in_u ? old->n_v_vertices : old->n_u_vertices;
    const int new_knots = n_knots + 2;
    // The first argument counts doubles, not vertices, hence the factor `vertex_dim`, which also
    // covers the weight of a rational net. The direction that is not raised keeps its own knot
    // count.
    NURBS_SURF_s* raised = BGE_create_nurbs_surf(n_rows * n_across * old->vertex_dim,
                                                 in_u ? new_knots : old->n_u_knots,
                                                 in_u ? old->n_v_knots : new_knots);
    int status = 1;
    try {
        status = in_u ? BSU_raise_u_degree(raised, old, amount, nullptr, 0)
                      : BSU_raise_v_degree(raised, old, amount, nullptr, 0);
    } catch (...) {
        // Until it is attached to the surface, `raised` has no other owner, so both the unwinding
        // path and the failed status must free it here. The surface still has its old data in
        // either case.
        BGE_free_nurbs_surf(raised);
        throw;
    }
    if (status != 0) {
        BGE_free_nurbs_surf(raised);
        return false;
    }
    // From here the surface owns `raised`, and no later path in this function may free it. `old`
    // must not be read after this call.
    GDS_set_b_surface_nurbs(surface, raised);
    GDS_change(as_node(surface), GDS_change_shape);
    return true;
}

}  // namespace

// Builds a single Bezier patch from points evaluated on the plane. Position is linear in u and v,
// so evenly spaced control points reproduce the plane exactly at degree 3 as well as at degree 1:
// for u from 0 to 6 with cubic wanted, the rows lie at u = 0, 2, 4 and 6. The result is
// parameterised over [0, 1] in both directions, not over the region's own u and v.
int convert_plane(node** result, node* plane, double u_low, double u_high, double v_low, double v_high,
                  bool cubic_wanted, int perm)
{
    *result = nullptr;
    const int degree = cubic_wanted ? 3 : 1;
    const int n = degree + 1;
    const double du = u_high - u_low, dv = v_high - v_low;
    // Sized for the cubic case, 4 by 4 points of 3 coordinates; degree 1 fills the first 12
    // doubles. The inner loop runs over v, so v varies fastest in the net.
    double vertices[4 * 4 * 3];
    double* vertex = vertices;
    for (int i = 0; i <= degree; ++i)
        for (int j = 0; j <= degree; ++j) {
            svec point{};
            if (QSU_svec_at_parms(&point, nullptr, 0, 0, u_low + i * du / degree, v_low + j * dv / degree, plane,
                                  false, false) != 0)
                return 3;
            *vertex++ = point.pvec.x;
            *vertex++ = point.pvec.y;
            *vertex++ = point.pvec.z;
        }
    const double knots[2] = {0.0, 1.0};
    // End multiplicities of degree + 1 clamp the patch to its corner points. With no interior
    // knots, `n` serves both as vertex count and as multiplicity.
    const int mults[2] = {n, n};
    B_SURFACE_s* surface = nullptr;
    const CNS_b_surface_result_t code =
        CNS_b_surface(&surface, degree, degree, n, n, vertices, 2, 2, knots, knots, mults, mults, true, 1, 1, false,
                      false, false, false, true, false, false, false, 3, false, 1, false, 1, '+', perm);
    // The guard takes the surface before the code is tested, so one that comes back with a failing
    // code is deleted too.
    CNS_temporary_geometry made(surface);
    if (code != CNS_b_surface_made || surface == nullptr) {
        ERR_report(module_name, file_label, "convert_plane", ERR_mild_internal, 0, "Cannot make B surface");
        return 3;
    }
    made.release();
    *result = as_node(surface);
    return 1;
}

// The type of the base picks the method, but the offset surface itself is what gets converted. An
// offset of a swept surface passes the non-rational request on; an offset of a spun surface takes
// the revolved route only when a rational result is acceptable, since circular sections have no
// exact polynomial form. Other bases are approximated.
int convert_offset_surface(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                           double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm)
{
    *result = nullptr;
    node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    const int base_type = DS_node_type(base);
    if (base_type == SWEPT_SURF_nt)
        return STD_convert_extruded(result, region_of(surface, u_low, u_high, v_low, v_high, tolerance, cubic_wanted,
                                                      non_rational_wanted, perm));
    if (base_type == SPUN_SURF_nt && !non_rational_wanted)
        return STD_convert_revolved(
            result, region_of(surface, u_low, u_high, v_low, v_high, tolerance, cubic_wanted, false, perm));
    return approximate(result, surface, u_low, u_high, v_low, v_high, tolerance, perm);
}

// Tells whether the region leaves the surface's natural range by more than the tolerance in either
// direction. A periodic direction is not tested, as parameters there may wrap, and a null natural
// bound counts as unbounded.
bool b_surface_range_outside(node* surface, double u_low, double u_high, double v_low, double v_high)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double tol = 1000.0 * RES_angular();
    const auto outside = [tol](int start_class, interval natural, double low, double high) {
        if (start_class == QSU_periodic) return false;
        return (natural.low != NULL_DOUBLE && low < natural.low - tol) ||
               (natural.high != NULL_DOUBLE && high > natural.high + tol);
    };
    return outside(space.u_start, space.u, u_low, u_high) || outside(space.v_start, space.v, v_low, v_high);
}

// Takes an exact copy or extract when the degrees, the rationality and the range allow it, and
// approximates otherwise. A degree 2 by 3 surface with cubic wanted stays exact, with u raised to
// 3; a 2 by 5 one is approximated, because lowering a degree is not exact in general.
int convert_b_surface(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                      double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm)
{
    *result = nullptr;
    auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
    const NURBS_SURF_s* nurbs = b->nurbs;
    if (nurbs == nullptr) return 3;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double tol = 1000.0 * RES_angular();
    // Stays true only if all four ends snap to natural bounds. An end inside the range, or a
    // direction without a bound, clears it and leads to extraction instead of a plain copy.
    bool whole = true;
    const auto snap = [tol, &whole](double* end, double natural) {
        if (natural != NULL_DOUBLE && near(*end, natural, tol))
            *end = natural;
        else
            whole = false;
    };
    // Snapping comes before the range test and the extraction, so that both see the exact natural
    // bounds rather than values a rounding error away.
    snap(&u_low, space.u.low);
    snap(&u_high, space.u.high);
    snap(&v_low, space.v.low);
    snap(&v_high, space.v.high);

    const bool exact = (!cubic_wanted || (nurbs->u_degree <= 3 && nurbs->v_degree <= 3)) &&
                       (!non_rational_wanted || !nurbs->rational) &&
                       !b_surface_range_outside(surface, u_low, u_high, v_low, v_high);
    if (!exact) return approximate(result, surface, u_low, u_high, v_low, v_high, tolerance, perm);

    node* copy = nullptr;
    if (whole) {
        copy = GDS_copy_with_dependents(surface, perm);
    } else {
        int extraction_flag = 1;
        copy = CNS_extract_surface_region(surface, {u_low, u_high}, {v_low, v_high}, &extraction_flag, perm, 0);
    }
    CNS_temporary_geometry made(copy);
    // The extraction can yield something other than a B-surface; the guard then deletes it on
    // return.
    if (copy == nullptr || DS_node_type(copy) != B_SURFACE_nt) return 3;
    auto* region = reinterpret_cast<B_SURFACE_s*>(copy);
    // Raising works on the copy, so the source keeps its degrees. If v fails after u succeeded,
    // the guard deletes the half-raised copy.
    if (cubic_wanted && (!raise_to_cubic(region, true) || !raise_to_cubic(region, false))) return 3;
    // Flipped back by the common last step of `STD_convert_surface`.
    if (b->sense == '-') GDS_flip_sense(copy);
    made.release();
    *result = copy;
    return 1;
}

// Makes the radius law of a constant-radius blend: a degree 1 curve whose two vertices are equal.
// A `range[0]` of -2 gives (2, 2, 0) at both ends; the sign is dropped here because the caller
// passes the signs as separate flags. The curve is temporary and belongs to the caller, and null
// sends the caller to the approximation.
node* blend_radius_law(const BLENDED_EDGE_s* blend, double u_low, double u_high, bool periodic)
{
    const double r = std::fabs(blend->range[0]);
    const double vertices[6] = {r, r, 0.0, r, r, 0.0};
    const double knots[2] = {u_low, u_high};
    const int mults[2] = {2, 2};
    B_CURVE_s* law = nullptr;
    const CNS_b_curve_result_t code = CNS_b_curve(&law, 1, 2, vertices, 2, knots, mults, true, 1, false, false,
                                                  periodic, false, periodic, false, 3, false, 1, DS_temporary);
    if (code != CNS_b_curve_made) {
        if (law != nullptr) GDS_delete_node(as_node(law));
        return nullptr;
    }
    return as_node(law);
}

// Tries to refit the blend as a variable-radius blend and falls back to the approximation when
// that is ruled out or fails. Code 2 marks the fitted result, as against 1 for the exact
// conversions in this file.
int convert_blended_edge(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                         double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm)
{
    *result = nullptr;
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(surface);
    // Set when the fit must be skipped: by either form request, or below by a region starting
    // under the blend's natural v range.
    bool forced = cubic_wanted || non_rational_wanted;
    QSU_p_space_class space{};
    // Nulled before the classification, so a bound it leaves unset reads as absent in the tests
    // below.
    space.u = null_interval;
    space.v = null_interval;
    QSU_classify_p_space(&space, surface);
    const double angular = RES_angular();
    if (space.v.low != NULL_DOUBLE) {
        if (near(v_low, space.v.low, angular)) v_low = space.v.low;
        if (v_low < space.v.low) forced = true;
    }
    if (space.v.high != NULL_DOUBLE) {
        if (near(v_high, space.v.high, angular)) v_high = space.v.high;
        if (v_high > space.v.high) return approximate(result, surface, u_low, u_high, v_low, v_high, tolerance, perm);
    }
    // The law runs over the blend's own u interval; a blend without one (an
    // unbounded spine) has no law and is approximated.
    const bool has_u_interval = space.u.low != NULL_DOUBLE && space.u.high != NULL_DOUBLE;
    node* law = forced || blend->spine == nullptr || !has_u_interval
                    ? nullptr
                    : blend_radius_law(blend, space.u.low, space.u.high, space.u_start == QSU_periodic);
    if (law != nullptr) {
        // Declaration order matters here: scopes unwind in reverse, so the blend record is freed
        // while the law curve it was built with still exists.
        CNS_temporary_geometry law_guard(law);
        // The spine's sense orders the sides: the second first for '+'.
        const int first = sense_of(blend->spine) == '+' ? 1 : 0, second = 1 - first;
        node* const curves[2] = {blend->spine, law};
        // Surfaces and range signs are indexed by the same pair, so each side keeps its own sign
        // when the order is swapped: for a '+' spine, `surface[1]` goes first together with the
        // sign of `range[1]`.
        const vrb_record record{CNS_init_vrb_data(1, blend->surface[first], blend->surface[second],
                                                  blend->range[first] < 0.0, blend->range[second] < 0.0, false,
                                                  curves, 1, 0, nullptr, nullptr, nullptr, 0, false, 0)};
        node* fitted = nullptr;
        const int created = CNS_vrb_create(&fitted, nullptr, nullptr, nullptr, record.data, u_low, u_high,
                                           null_vector, null_vector, 0, 0, perm, true);
        // Covers a fit that ends with another code or another type of node: it is deleted at the
        // end of this block, before the approximation below starts, and `*result` is still null.
        CNS_temporary_geometry fitted_guard(fitted);
        if (created == 2 && DS_node_type(fitted) == B_SURFACE_nt) {
            fitted_guard.release();
            *result = fitted;
            return 2;
        }
    }
    return approximate(result, surface, u_low, u_high, v_low, v_high, tolerance, perm);
}

// Dispatches on the type of surface. Each branch builds its result without regard to a '-' sense,
// and the last step applies that sense once; a new branch must do the same, or the result ends up
// flipped twice.
int STD_convert_surface(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                        double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm)
{
    *result = nullptr;
    int code = 3;
    switch (DS_node_type(surface)) {
        case PLANE_nt:
            code = convert_plane(result, surface, u_low, u_high, v_low, v_high, cubic_wanted, perm);
            break;
        case CYLINDER_nt:
        case SWEPT_SURF_nt:
            code = STD_convert_extruded(result, region_of(surface, u_low, u_high, v_low, v_high, tolerance,
                                                          cubic_wanted, non_rational_wanted, perm));
            break;
        case CONE_nt:
        case SPHERE_nt:
        case TORUS_nt:
        case SPUN_SURF_nt:
            // A non-rational request goes straight to the approximation, so the revolved
            // conversion can be given false for that option.
            code = non_rational_wanted
                       ? approximate(result, surface, u_low, u_high, v_low, v_high, tolerance, perm)
                       : STD_convert_revolved(result, region_of(surface, u_low, u_high, v_low, v_high, tolerance,
                                                                cubic_wanted, false, perm));
            break;
        case PE_SURF_nt:
            code = approximate(result, surface, u_low, u_high, v_low, v_high, tolerance, perm);
            break;
        case BLENDED_EDGE_nt:
            code = convert_blended_edge(result, surface, u_low, u_high, v_low, v_high, tolerance, cubic_wanted,
                                        non_rational_wanted, perm);
            break;
        case OFFSET_SURF_nt:
            code = convert_offset_surface(result, surface, u_low, u_high, v_low, v_high, tolerance, cubic_wanted,
                                          non_rational_wanted, perm);
            break;
        case B_SURFACE_nt:
            code = convert_b_surface(result, surface, u_low, u_high, v_low, v_high, tolerance, cubic_wanted,
                                     non_rational_wanted, perm);
            break;
        default:
            return 3;
    }
    // Needs both tests: code 3 means there is no result, and the other codes are not taken as
    // proof that a surface was returned.
    if (code != 3 && *result != nullptr && sense_of(surface) == '-') GTR_flip_sense(*result);
    return code;
}
