// Evaluator-defined (PE) surfaces: evaluation and parameterisation, and the
// bicubic Bezier patch that completes missing derivatives.
//
// A PE surface runs over the unit square. An external one is answered by
// the host's evaluator through the frustrum, each parameter mapped onto its
// own interval of the surface's parameter box (a unit interval maps to
// itself) and continued linearly beyond the square; an internal one is
// defined on other kernel geometry: a reparameterised PE surface (type 1) or
// an offset (type 2). A transform, when present, moves the point and turns
// and scales the derivatives.
//
// Invariants:
// - Data read from a file is checked before it is used: the internal
//   geometry must be a surface (a PE surface for type 1) and the real array
//   long enough; otherwise the status is 1.
// - The evaluator's data nodes are logged before the host evaluator runs.
// - Internal surfaces are followed at most `QSU_geometry_depth_limit` deep.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/intersect/coi.h"
#include "frustrum/fru.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PE_SURF_PARAMETER";

// A derivative that is truly zero, as distinct from `null_vector`, which marks an entry nobody
// supplied. Code below completes or skips null entries but takes a zero one as an answer.
const vector zero{0.0, 0.0, 0.0};

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Entries of a request: (n_u + 1)(n_v + 1) square, (n + 1)(n + 2) / 2
// triangular.
int entry_count(int n_u, int n_v, bool triangular)
{
    // The triangular count depends on `n_u` alone, so `n_u` must be the side of the triangle.
    // Orders 2, 2 need 3 * 4 / 2 = 6 entries in the triangular layout and 3 * 3 = 9 in the square
    // one.
    return triangular ? (n_u + 1) * (n_u + 2) / 2 : (n_u + 1) * (n_v + 1);
}

int place_of(int i, int j, int n_u, bool triangular)
{
    // u runs fastest in both layouts. In the triangular one each row is an entry shorter than the
    // row before, hence the j(j - 1)/2 correction: with `n_u` = 2, (0, 1) is at 3, (1, 1) at 4 and
    // (0, 2) at 6 - 1 = 5.
    return triangular ? j * (n_u + 1) - j * (j - 1) / 2 + i : j * (n_u + 1) + i;
}

bool holds(int i, int j, int n_u, int n_v, bool triangular)
{
    // Must be asked before `place_of`, which checks nothing: in a triangular array an (i, j) with
    // i + j above `n_u` would land on the place of another entry.
    return i <= n_u && j <= n_v && (!triangular || i + j <= n_u);
}

const REAL_VALUES_s* reals_of(const node* data)
{
    // Both kinds of data node can carry a real array; null data or any other node type gives null,
    // which `real_count` turns into a length of 0.
    if (data == nullptr) return nullptr;
    if (DS_node_type(data) == INT_PE_DATA_nt) return reinterpret_cast<const INT_PE_DATA_s*>(data)->real_array;
    if (DS_node_type(data) == EXT_PE_DATA_nt) return reinterpret_cast<const EXT_PE_DATA_s*>(data)->real_array;
    return nullptr;
}

int real_count(const REAL_VALUES_s* reals) { return reals == nullptr ? 0 : DS_variable_length(reals); }

// The first node of the surface's internal geometry, or null.
node* internal_geometry(const PE_SURF_s* surface)
{
    const node* n = reinterpret_cast<const node*>(surface);
    // The node's variable length is the number of `internal_geom` entries, so it is tested before
    // the first one is read.
    return DS_variable_length(n) < 1 ? nullptr : surface->internal_geom[0];
}

bool is_surface(const node* n) { return n != nullptr && DS_type_in_class(DS_node_type(n), SURFACE_cl); }

bool coincident(vector a, vector b)
{
    // Compares squared lengths, so no root is taken; components below 1e-18 are dropped first. A
    // gap exactly equal to the linear precision still counts as coincident.
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// The host's evaluator behind an external PE surface's data, or null.
const FRU_evaluator_cell* evaluator_cell(const EXT_PE_DATA_s* data)
{
    if (data == nullptr) return nullptr;
    // The cell lies in the variable part of the data node, whose length counts doubles. It is
    // viewed in place, so the returned pointer is good only as long as the node is, and a part too
    // short to hold a whole cell is refused.
    const int bytes = DS_variable_length(reinterpret_cast<const node*>(data)) * static_cast<int>(sizeof(double));
    if (bytes < static_cast<int>(sizeof(FRU_evaluator_cell))) return nullptr;
    return reinterpret_cast<const FRU_evaluator_cell*>(data->data);
}

vector* internal_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                    PE_SURF_s* surface, bool triangular);

}  // namespace

// ---------------------------------------------------------------------------
// External surfaces
// ---------------------------------------------------------------------------

int deparm_FG(PE_SURF_s* surface, double u, double v, int n_u, int n_v, int mode, vector* array)
{
    if (surface->props == nullptr && !QSU_pe_param_props(surface))
        ERR_report(module_name, file_label, "deparm_FG", ERR_severe, 0, "PE surface properties failure.");
    const SU_PARAM_PROPS_s* props = surface->props;
    const interval unit{0.0, 1.0};
    const interval u_box = interval_is_null(props->uint) ? unit : props->uint;
    const interval v_box = interval_is_null(props->vint) ? unit : props->vint;
    // u is mapped unless its interval is unit (within RES_linear); v is
    // mapped with u, and alone only when its own interval is not unit.
    const auto is_unit = [](interval i) {
        // Both ends are compared with the linear precision, so an interval that differs from [0,
        // 1] by rounding alone is passed through unmapped and its derivatives are not rescaled.
        return std::fabs(i.low) <= RES_linear() && std::fabs(i.high - 1.0) <= RES_linear();
    };
    const bool map_u = !is_unit(u_box);
    const bool map_v = map_u || !is_unit(v_box);
    const double u_length = map_u ? u_box.high - u_box.low : 1.0;
    const double v_length = map_v ? v_box.high - v_box.low : 1.0;
    // The map is affine and does not clamp; callers here bring u and v into the unit square first.
    // With a u interval of [2, 6], u = 0.25 becomes 2 + 4 * 0.25 = 3.
    double mapped_u = map_u ? u_box.low + u_length * u : u;
    double mapped_v = map_v ? v_box.low + v_length * v : v;

    auto* data = reinterpret_cast<EXT_PE_DATA_s*>(surface->data);
    // Status 4 means the host was never asked. The callers here accept only 0, and 2 when
    // derivatives were requested, so it reaches them as a failure.
    if (type_of(surface->data) != EXT_PE_DATA_nt) return 4;
    DS_log_if_old(reinterpret_cast<node*>(data));
    if (data->int_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->int_array));
    if (data->real_array != nullptr) DS_log_if_old(reinterpret_cast<node*>(data->real_array));
    const FRU_evaluator_cell* cell = evaluator_cell(data);
    if (cell == nullptr) return 4;
    const int* ints = data->int_array == nullptr ? nullptr : data->int_array->values;
    const double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;
    int status = 0;
    // The host writes through a plain double pointer, which relies on `vector` being three packed
    // doubles. Mode 1 asks for the triangular layout and mode 2 for the square one.
    FRU_evaluate_surface(ints, reals, cell, &mapped_u, &mapped_v, &n_u, &n_v, &mode, reinterpret_cast<double*>(array),
                         &status);
    if (map_u || map_v) {
        const bool triangular = mode == 1;
        for (int j = 0; j <= n_v; ++j)
            for (int i = 0; i <= n_u; ++i) {
                // The point itself does not depend on how the parameters are scaled, so (0, 0) is
                // left alone.
                if ((i == 0 && j == 0) || !holds(i, j, n_u, n_v, triangular)) continue;
                vector& entry = array[place_of(i, j, n_u, triangular)];
                // Chain rule back to unit parameters: with a u interval of length 4, Su is
                // multiplied by 4 and Suu by 16. Null entries stay null so that
                // `QSU__fill_pe_derivs_from_patch` can still recognise them as missing.
                if (!vector_is_null(entry)) entry = (std::pow(u_length, i) * std::pow(v_length, j)) * entry;
            }
    }
    return status;
}

// Completes only the entries still null, from the leaf of the surface's approximating patch tree
// that contains (u, v). The tree spans the unit square, so u and v are unit parameters, not the
// host's mapped ones, and the results need no interval scaling.
void QSU__fill_pe_derivs_from_patch(vector* derivatives, int n_u, int n_v, double u, double v, PE_SURF_s* surface,
                                    bool triangular)
{
    double local_u = 0.0, local_v = 0.0;
    uvbox patch_box{};
    node* patch = QSU_patch_at_parms(&local_u, &local_v, &patch_box.u, &patch_box.v, 0.0, 1.0, 0.0, 1.0,
                                     surface->approx, u, v);
    const double du = patch_box.u.high - patch_box.u.low;
    const double dv = patch_box.v.high - patch_box.v.low;
    // Without a usable leaf the entries simply stay null. Written as !(x > 0), the width tests
    // also reject a NaN, and they keep the divisions below from dividing by zero.
    if (patch == nullptr || DS_node_type(patch) != BASIC_PATCH_nt || !(du > 0.0) || !(dv > 0.0)) return;
    const auto* basic = reinterpret_cast<const BASIC_PATCH_s*>(patch);
    // A bicubic patch has 16 control points of three coordinates, 48 doubles; a shorter leaf would
    // be read past its end.
    if (DS_variable_length(reinterpret_cast<const node*>(basic)) < 48) return;
    const double s = (u - patch_box.u.low) / du;
    const double t = (v - patch_box.v.low) / dv;
    // Orders above 3 of the bicubic patch are zero vectors.
    for (int j = 0; j <= n_v; ++j)
        for (int i = 0; i <= n_u; ++i) {
            if (!holds(i, j, n_u, n_v, triangular)) continue;
            vector& entry = derivatives[place_of(i, j, n_u, triangular)];
            // A value the evaluator supplied takes precedence over the patch, which is only an
            // approximation of the surface.
            if (!vector_is_null(entry)) continue;
            // The patch is differentiated in its own 0 to 1 parameters, so each order divides by
            // the box width once: on a leaf 0.25 wide in u, Suu is divided by 0.0625.
            entry = (1.0 / (std::pow(du, i) * std::pow(dv, j))) *
                    QSU__bicubic_patch_point(basic->bezier_vertices, s, t, i, j);
        }
}

// Inside the square the evaluator's answer is passed on with status 0. Outside, the surface is
// evaluated at the nearest point of the square and continued from there with status 2. Status 1
// means failure.
vector* QSU__svec_at_parms_external_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                       double v, PE_SURF_s* surface, bool triangular)
{
    *status = 1;
    *point = null_vector;
    const double linear = RES_linear();
    const auto tolerance = [&](double scale) {
        // A parameter scale above 1 tightens the tolerance in proportion: precision 1e-8 with
        // scale 100 gives 1e-10. A null scale, or one of 1 or less, leaves the linear precision as
        // it is.
        return (scale != NULL_DOUBLE && scale > 1.0) ? linear / scale : linear;
    };
    const auto clamp = [](double p, double tol, double& extension) {
        extension = 0.0;
        // The extension is the signed overshoot past the edge: p = 1.25 gives 1 with extension
        // 0.25, and p = -0.1 gives 0 with extension -0.1. A parameter outside by no more than the
        // tolerance is moved onto the edge with no extension.
        if (p > 1.0 + tol) {
            extension = p - 1.0;
            return 1.0;
        }
        if (p < -tol) {
            extension = p;
            return 0.0;
        }
        return std::clamp(p, 0.0, 1.0);
    };
    double du = 0.0, dv = 0.0;
    const double cu = clamp(u, tolerance(surface->u_parameter_scale), du);
    const double cv = clamp(v, tolerance(surface->v_parameter_scale), dv);
    const bool wants = derivatives != nullptr && (n_u > 0 || n_v > 0);

    // The exact comparison is sound because the clamp assigns a literal 0.0 whenever the parameter
    // counts as inside.
    if (du == 0.0 && dv == 0.0) {
        if (!wants) {
            vector only[1] = {null_vector};
            const int answer = deparm_FG(surface, cu, cv, 0, 0, triangular ? 1 : 2, only);
            *status = answer == 0 ? 0 : 1;
            if (*status == 0) *point = only[0];
            return point;
        }
        // Nulling the array first lets entries the evaluator leaves out be told from computed
        // ones; stale contents would otherwise pass for answers.
        for (int k = 0; k < entry_count(n_u, n_v, triangular); ++k) derivatives[k] = null_vector;
        const int answer = deparm_FG(surface, cu, cv, n_u, n_v, triangular ? 1 : 2, derivatives);
        // Answer 2 is accepted as a success whose missing derivatives are completed from the
        // approximating patch.
        if (answer == 2) QSU__fill_pe_derivs_from_patch(derivatives, n_u, n_v, cu, cv, surface, triangular);
        *status = (answer == 0 || answer == 2) ? 0 : 1;
        if (*status == 0) *point = derivatives[0];
        return point;
    }

    // Beyond the square: continue linearly from the edge.
    const bool u_out = du != 0.0;
    const bool v_out = dv != 0.0;
    // Order 1 in an extended direction, the requested order (at most 3, the
    // local array's) in the other.
    int a = 1, b = 1;
    // If only u is outside, v keeps the requested order, so `a` = 1 and `b` = 3 at most. The (a +
    // 1)(b + 1) entries then always fit the 16 places of `s`.
    if (wants && u_out && !v_out) b = std::clamp(n_v, 0, 3);
    if (wants && v_out && !u_out) a = std::clamp(n_u, 0, 3);
    // A point-only request asks for the first derivatives alone (the
    // triangular layout of orders 1, 1 keeps them in the first places of
    // the square one).
    const bool local_triangular = !wants;
    vector s[16];
    for (vector& x : s) x = null_vector;
    const int answer = deparm_FG(surface, cu, cv, a, b, local_triangular ? 1 : 2, s);
    if (answer == 2) QSU__fill_pe_derivs_from_patch(s, a, b, cu, cv, surface, local_triangular);
    // Reads an entry missing or beyond the evaluated orders as zero, so its term drops out of the
    // sums below instead of spreading a null vector. The index is that of the square layout with
    // row length a + 1.
    const auto S = [&](int i, int j) -> vector {
        if (i > a || j > b) return zero;
        const vector e = s[j * (a + 1) + i];
        return vector_is_null(e) ? zero : e;
    };
    *status = (answer == 0 || answer == 2) ? 2 : 1;
    *point = S(0, 0) + du * S(1, 0) + dv * S(0, 1);
    if (!wants || *status == 1) return point;
    for (int j = 0; j <= n_v; ++j)
        for (int i = 0; i <= n_u; ++i) {
            // The results go into the caller's layout, which can be triangular even though `s` is
            // read as square.
            if (!holds(i, j, n_u, n_v, triangular)) continue;
            vector entry = zero;
            if (i == 0 && j == 0) {
                entry = *point;
            } else if (u_out && v_out) {
                // Outside in both directions, each first derivative is carried along the other
                // extension by the mixed one: S(1, 0) = (2, 0, 0), S(1, 1) = (0, 1, 0) and `dv` =
                // 0.5 give (2, 0.5, 0). Orders not named here stay zero.
                if (i == 1 && j == 0) entry = S(1, 0) + dv * S(1, 1);
                if (i == 0 && j == 1) entry = S(0, 1) + du * S(1, 1);
                if (i == 1 && j == 1) entry = S(1, 1);
            } else if (u_out) {
                // Outside in u alone, derivatives purely in v come from the edge, the first one
                // shifted by the mixed term. Second and higher orders in u are zero because the
                // continuation is linear in u.
                if (i == 0 && j == 1) entry = S(0, 1) + du * S(1, 1);
                else if (i == 0) entry = S(0, j);
                else if (i == 1 && j <= 1) entry = S(1, j);
            } else {
                // The mirror case, outside in v alone: pure u derivatives come from the edge, and
                // second and higher orders in v are zero.
                if (i == 1 && j == 0) entry = S(1, 0) + dv * S(1, 1);
                else if (j == 0) entry = S(i, 0);
                else if (j == 1 && i <= 1) entry = S(i, 1);
            }
            derivatives[place_of(i, j, n_u, triangular)] = entry;
        }
    return point;
}

// ---------------------------------------------------------------------------
// Internal surfaces
// ---------------------------------------------------------------------------

vector* deparm_reparm(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                      PE_SURF_s* surface, bool triangular)
{
    *point = null_vector;
    *status = 1;
    if (surface->u_parameter_scale == NULL_DOUBLE)
        ERR_report(module_name, file_label, "deparm_reparm", ERR_warning, 0,
                   "U parameter scale is null, using 1 instead. This nned fixing!");
    if (surface->v_parameter_scale == NULL_DOUBLE)
        ERR_report(module_name, file_label, "deparm_reparm", ERR_warning, 0,
                   "V parameter scale is null, using 1 instead. This nned fixing!");
    const REAL_VALUES_s* reals = reals_of(surface->data);
    node* inner = internal_geometry(surface);
    // The four reals are the ends of the inner u range and of the inner v range, so a shorter
    // array cannot define the map.
    if (real_count(reals) < 4 || type_of(inner) != PE_SURF_nt) return point;
    const double tol = RES_linear();
    // The range status is judged on this surface's own parameters; an inner status of 2 is not
    // passed on, since the outer square may cover any range of the inner surface.
    const int outer = (u < -tol || u > 1.0 + tol || v < -tol || v > 1.0 + tol) ? 2 : 0;
    const double a = reals->values[0], b = reals->values[1], c = reals->values[2], d = reals->values[3];
    int inner_status = 1;
    // u from 0 to 1 runs from `a` to `b` on the inner surface: with `a` = 0.25 and `b` = 0.75, u =
    // 0.5 evaluates at 0.5. The call re-enters the general evaluator, so the inner surface's own
    // transform is already applied to what comes back.
    QSU__svec_at_parms_pe(point, &inner_status, derivatives, n_u, n_v, a + (b - a) * u, c + (d - c) * v,
                          reinterpret_cast<PE_SURF_s*>(inner), triangular);
    if (inner_status == 1) {
        *point = null_vector;
        return point;
    }
    *status = outer;
    if (derivatives != nullptr && (n_u > 0 || n_v > 0))
        for (int j = 0; j <= n_v; ++j)
            for (int i = 0; i <= n_u; ++i) {
                if ((i == 0 && j == 0) || !holds(i, j, n_u, n_v, triangular)) continue;
                vector& entry = derivatives[place_of(i, j, n_u, triangular)];
                // Chain rule for the inner range: a width of 0.5 halves Su and quarters Suu. A
                // range given backwards has a negative width, which flips the sign of the odd
                // orders.
                if (!vector_is_null(entry)) entry = (std::pow(b - a, i) * std::pow(d - c, j)) * entry;
            }
    return point;
}

vector* QSU__svec_at_parms_offset_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, PE_SURF_s* surface, bool triangular)
{
    *point = null_vector;
    *status = 1;
    const REAL_VALUES_s* reals = reals_of(surface->data);
    node* inner = internal_geometry(surface);
    // One real is enough here, and the base may be a surface of any type, not just a PE one.
    if (real_count(reals) < 1 || !is_surface(inner)) return point;
    return QSU__evaluate_offset(point, status, derivatives, n_u, n_v, u, v, inner, reals->values[0], triangular);
}

namespace {

vector* internal_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                    PE_SURF_s* surface, bool triangular)
{
    *status = 1;
    // Data of another kind, or an unlisted `geom_type`, leaves status 1 and the point null as the
    // caller set it.
    if (type_of(surface->data) != INT_PE_DATA_nt) return point;
    switch (reinterpret_cast<const INT_PE_DATA_s*>(surface->data)->geom_type) {
    case 1: return deparm_reparm(point, status, derivatives, n_u, n_v, u, v, surface, triangular);
    case 2: return QSU__svec_at_parms_offset_pe(point, status, derivatives, n_u, n_v, u, v, surface, triangular);
    default: return point;
    }
}

}  // namespace

void QSU__transform_pe_derivs(vector* point, vector* derivatives, int n_u, int n_v, bool triangular,
                              const TRANSFORM_s* transform)
{
    MAT_transform_point(*point, transform);
    if (derivatives == nullptr || (n_u <= 0 && n_v <= 0)) return;
    // The first entry is the point, so it takes the transformed point; the loop starts at 1
    // because a position must not go through the vector transform, which is meant for directions.
    derivatives[0] = *point;
    const int count = entry_count(n_u, n_v, triangular);
    // A null entry stays null, so a missing derivative is still recognisable after the transform.
    for (int k = 1; k < count; ++k)
        if (!vector_is_null(derivatives[k])) MAT_transform_vector(derivatives[k], transform);
}

// Entry point for both kinds of PE surface, and the one that reparameterised surfaces come back
// through. Status 1 and a null point are set first, so an unknown type or too deep a chain fails
// without further code.
vector* QSU__svec_at_parms_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                              PE_SURF_s* surface, bool triangular)
{
    *point = null_vector;
    *status = 1;
    // Negative orders are treated as 0, which keeps the entry counts and array places below from
    // going negative.
    n_u = std::max(n_u, 0);
    n_v = std::max(n_v, 0);
    if (n_u == 0 && n_v == 0) triangular = false;
    // Held until the function returns, so nested calls made through internal geometry add up. This
    // ends a chain of internal surfaces that leads back to itself.
    const QSU_depth_guard depth;
    if (!depth.entered) return point;
    if (surface->type == 'E')
        QSU__svec_at_parms_external_pe(point, status, derivatives, n_u, n_v, u, v, surface, triangular);
    else if (surface->type == 'I')
        internal_pe(point, status, derivatives, n_u, n_v, u, v, surface, triangular);
    // Applied after the evaluation, so in a nested chain the innermost transform acts first. A
    // failed evaluation has nothing to transform.
    if (surface->tf != nullptr && (*status == 0 || *status == 2) && !vector_is_null(*point))
        QSU__transform_pe_derivs(point, derivatives, n_u, n_v, triangular, surface->tf);
    return point;
}

// Finds the (u, v) of the point held in `s`. Answers 0 with both written, or 2 with `s` unchanged
// when neither a corner nor the general search matches.
int QSU__parameterise_pe(svec* s)
{
    // Corners are tried first so that a point lying on one gets exact 0 or 1 parameters rather
    // than a search result. The order decides ties: if the edge v = 0 shrinks to a point, (0, 0)
    // is chosen before (1, 0).
    const double corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& corner : corners) {
        svec at{};
        const int answer = QSU_svec_at_parms(&at, nullptr, 0, 0, corner[0], corner[1], s->surface, false, false);
        if (answer == 1)
            ERR_report(module_name, file_label, "QSU__parameterise_pe", ERR_mild_internal, 0,
                       "svec at parms failure for parameter corner ?");
        else if (answer == 2)
            ERR_report(module_name, file_label, "QSU__parameterise_pe", ERR_mild_internal, 0,
                       "svec_at_parms out of range for parameter corner ?");
        // A corner whose evaluation failed or was out of range is reported and passed over; the
        // remaining corners are still tried.
        if ((answer == 0 || answer == 3) && coincident(at.pvec, s->pvec)) {
            s->u = corner[0];
            s->v = corner[1];
            return 0;
        }
    }
    svec on{};
    // The search writes into a separate svec, so `s` changes only on success.
    if (COI_pvec_surface(&on, s->pvec, s->surface)) {
        s->u = on.u;
        s->v = on.v;
        return 0;
    }
    return 2;
}

// ---------------------------------------------------------------------------
// Bicubic Bezier patches
// ---------------------------------------------------------------------------

double QSU__cubic_bernstein(int index, double x, int order)
{
    // `index` must be 0 to 3, as it is not checked. x is not clamped, so outside 0 to 1 the
    // polynomials are simply continued. At x = 0.5 the order 0 weights are 1/8, 3/8, 3/8, 1/8.
    const double y = 1.0 - x;
    switch (order) {
    case 0: {
        const double values[4] = {y * y * y, 3 * x * y * y, 3 * x * x * y, x * x * x};
        return values[index];
    }
    case 1: {
        // In each derivative order the four weights add up to 0, since the basis itself adds up to
        // 1. At x = 0 these are -3, 3, 0, 0, so the end derivative is three times the first
        // control leg.
        const double values[4] = {-3 * y * y, 3 * y * y - 6 * x * y, 6 * x * y - 3 * x * x, 3 * x * x};
        return values[index];
    }
    case 2: {
        const double values[4] = {6 * y, 18 * x - 12, 6 - 18 * x, 6 * x};
        return values[index];
    }
    case 3: {
        const double values[4] = {-6, 18, -18, 6};
        return values[index];
    }
    default: return 0.0;
    }
}

// `c` and `d` are the derivative orders in u and v, taken in the patch's own 0 to 1 parameters.
// Callers working over a smaller parameter box must divide by its widths themselves.
vector QSU__bicubic_patch_point(const double* control, double u, double v, int c, int d)
{
    vector sum = zero;
    for (int j = 0; j < 4; ++j) {
        const double bv = QSU__cubic_bernstein(j, v, d);
        for (int i = 0; i < 4; ++i) {
            const double w = QSU__cubic_bernstein(i, u, c) * bv;
            // Control points are stored with u fastest, three doubles each: i = 1, j = 2 starts at
            // 3 * 9 = 27, and the last point ends at 47.
            const double* p = control + 3 * (i + 4 * j);
            sum = sum + w * vector{p[0], p[1], p[2]};
        }
    }
    return sum;
}

void QSU_bicubic_patch_derivs(const double* patch, vector* derivatives, int n_u, int n_v, double u, double v,
                              node* owner, bool triangular)
{
    (void)owner;
    // Entries are packed in the sequence S, Su, Suu, Sv, Suv, Svv, and an order not requested
    // leaves no gap. At orders 2, 2 this matches the triangular layout; at 1, 2 Svv moves up to
    // place 4.
    int k = 0;
    derivatives[k++] = QSU__bicubic_patch_point(patch, u, v, 0, 0);
    if (n_u >= 1) derivatives[k++] = QSU__bicubic_patch_point(patch, u, v, 1, 0);
    if (n_u >= 2) derivatives[k++] = QSU__bicubic_patch_point(patch, u, v, 2, 0);
    if (n_v >= 1) derivatives[k++] = QSU__bicubic_patch_point(patch, u, v, 0, 1);
    // A triangular request of orders 1, 1 has three places, so the mixed derivative is left out
    // there; writing it would overrun the caller's array.
    if (n_u >= 1 && n_v >= 1 && !(n_u == 1 && n_v == 1 && triangular))
        derivatives[k++] = QSU__bicubic_patch_point(patch, u, v, 1, 1);
    if (n_v >= 2) derivatives[k++] = QSU__bicubic_patch_point(patch, u, v, 0, 2);
}
