// Conic steps of the terminator hunter: the intersection of two surfaces at
// a point as a conic in a plane, its centre (the next estimate of the
// hunt) with the branch points around it, the Newton correction that
// brings a centre back onto the combined implicit function, stepping a
// parameter pair inside a surface's parameter space, and whether a point
// relaxes onto a surface.
//
// Invariants:
// - distance tests compare squared lengths with `RES_linear` squared after
//   zeroing coordinate differences below `RES_small`;
// - a centre or branch point whose surface evaluation failed is never used
//   as a point: the centre comes back null, the branch point is not stored.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_TERMINATOR_HUNTER";

// A null node gives type 0, so the type comparisons below need no null check of their own.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// These five read a row-major 3x3 conic matrix: the diagonal at 0, 4 and 8, the linear terms at 2
// and 5. The c12 entry has no reader, so the formulas built on them hold only in axes along which
// the conic has no xy term.
double c11(const QSU_conic& c) { return c.M[0]; }
double c22(const QSU_conic& c) { return c.M[4]; }
double c13(const QSU_conic& c) { return c.M[2]; }
double c23(const QSU_conic& c) { return c.M[5]; }
double c33(const QSU_conic& c) { return c.M[8]; }

// The model-space (kind 1) or parameter (kind 0) displacements to the four
// branch points at the conic's branch distance, in the order the frame
// kind asks for.
void branch_offsets(double d1_scale[4], double d2_scale[4], const QSU_conic& conic, int frame_kind)
{
    // Taken about its centre, the conic has asymptotes c11 x² + c22 y² = 0, that is y = ±k x. The
    // offsets a and b lie on those lines and satisfy a² + b² = s², so s is the distance of each
    // branch point in frame units. With c11 = -9 and c22 = 16, k is 0.75 and w is 1.25, giving a =
    // 0.8 s and b = 0.6 s. Both roots divide by c22, which must not be zero.
    const double s = std::sqrt(2.0 * RES_linear() / std::fabs(c22(conic)));
    const double k = std::sqrt(std::fabs(c11(conic)) / std::fabs(c22(conic)));
    const double w = std::sqrt(1.0 + k * k);
    const double a = s / w, b = k * s / w;
    // Model space: ++, +-, -+, --; parameter plane: ++, -+, +-, --.
    const double model[4][2] = {{a, b}, {a, -b}, {-a, b}, {-a, -b}};
    // The second and third rows are swapped against the model order. The callers store points in
    // this order, so it decides the order of the branch points they return.
    const double parms[4][2] = {{a, b}, {-a, b}, {a, -b}, {-a, -b}};
    for (int i = 0; i < 4; ++i) {
        d1_scale[i] = frame_kind == 1 ? model[i][0] : parms[i][0];
        d2_scale[i] = frame_kind == 1 ? model[i][1] : parms[i][1];
    }
}

// The branch points about `centre` in a model-space frame, kept when they
// relax onto both surfaces.
int model_branch_points(vector* points, vector centre, const REL_conic_picture& picture, node* surface_1,
                        node* surface_2)
{
    // `points` needs room for four vectors. The count returned is the number stored, packed from
    // index 0, so an index no longer tells which sign pair a point came from.
    double a[4], b[4];
    branch_offsets(a, b, picture.conic, 1);
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const vector p = centre + a[i] * picture.frame.axis1 + b[i] * picture.frame.axis2;
        // Passing false asks only that the point can be relaxed onto each surface, not that it
        // already lies there. The point stored is the unrelaxed one.
        if (pvec_relaxes_to_surface(p, surface_1, false) && pvec_relaxes_to_surface(p, surface_2, false))
            points[n++] = p;
    }
    return n;
}

// The carrier surface evaluated at (u, v): false (reported) on failure.
bool evaluate_carrier(svec* out, node* carrier, double u, double v)
{
    // Statuses 0 and 2 both count as a usable point. Any other is reported as a mild error and
    // leaves the caller to drop the point.
    const int status = QSU_svec_at_parms(out, nullptr, 0, 0, u, v, carrier, false, false);
    if (status == 0 || status == 2) return true;
    ERR_report(module_name, file_label, "get_conic_centre", ERR_mild_internal, 0,
               "QSU_svec_at_parms has failed.\nu : $f\nv : $f\nsurface : $=node", u, v, carrier);
    return false;
}

REL_parm_ends ends_of(int start_class, int end_class, interval range)
{
    return REL_parm_ends{start_class, end_class, range};
}

// Steps `values` in place. The per-parameter flags stay local, so a caller learns the outcome only
// from the returned code, which `step_parms_inside` treats as a refusal when it is zero.
int bounded_step(double values[2], const double step[2], const QSU_p_space_class& p_space, const double scales[2],
                 bool silhouette)
{
    const REL_parm_ends ends[2] = {ends_of(p_space.u_start, p_space.u_end, p_space.u),
                                   ends_of(p_space.v_start, p_space.v_end, p_space.v)};
    char flags[2] = {0, 0};
    return REL_step_within_bounds(flags, values, ends, scales, step, 2, silhouette);
}

}  // namespace

// Position, both parameter pairs and the remaining fields are all null. Callers recognise the
// failure by testing `pvec`, so a result built from this must have its `pvec` set before it counts
// as a point.
hvec REL_null_hvec()
{
    return hvec{null_vector, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector, NULL_DOUBLE};
}

// A null point is reported as hugely far away rather than as an error, so a test for closeness
// fails on it by itself.
double REL_distance(vector a, vector b)
{
    if (vector_is_null(a) || vector_is_null(b)) return RES_huge;
    const auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    const vector d{snap(a.x - b.x), snap(a.y - b.y), snap(a.z - b.z)};
    return std::sqrt(dot(d, d));
}

// The limit is inclusive. A null point is within tolerance of nothing, not even of another null
// point.
bool REL_within_linear(vector a, vector b)
{
    if (vector_is_null(a) || vector_is_null(b)) return false;
    const auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    const vector d{snap(a.x - b.x), snap(a.y - b.y), snap(a.z - b.z)};
    return dot(d, d) <= RES_linear_squared();
}

// The picture is cleared first, so after a false return it holds defaults and not the remains of
// an earlier conic. Classification runs only on a conic that was actually built, and fills both
// `kind` and `status`; a true return therefore still needs `status` checked.
bool REL_represent_conic(REL_conic_picture* out, node* surface_1, node* surface_2, const hvec& at, bool stale_1,
                         bool stale_2, int mode)
{
    *out = REL_conic_picture{};
    const QSU_intersection_conic_args request{&out->conic, &out->frame, &out->values, surface_1, surface_2, at,
                                              {stale_1, stale_2}};
    if (!QSU_intersection_conic(request)) return false;
    out->kind = QSU_classify_conic(&out->status, &out->conic, mode);
    return true;
}

// Returns the displacement to add to the centre, not the corrected point. `offset` runs from the
// point where the model was evaluated to the centre.
vector conic_centre_correction(double c33_value, const QSU_conic_values& model, vector offset)
{
    const double f0 = model.value;
    // When the centre has barely moved and the function value is already smaller than the conic's
    // constant term, no correction is made.
    if (std::sqrt(dot(offset, offset)) <= RES_linear() && std::fabs(f0) < std::fabs(c33_value))
        return vector{0.0, 0.0, 0.0};
    const double* H = model.second;
    const vector Hx{H[0] * offset.x + H[1] * offset.y + H[2] * offset.z,
                    H[3] * offset.x + H[4] * offset.y + H[5] * offset.z,
                    H[6] * offset.x + H[7] * offset.y + H[8] * offset.z};
    const double g2 = dot(model.gradient, model.gradient);
    // A vanishing gradient gives no direction to step along.
    if (!(g2 > 0.0)) return vector{0.0, 0.0, 0.0};
    // The function at the centre is estimated as f0 + ½ offset·H·offset. The first-order term is
    // left out, so the estimate suits an offset perpendicular to the gradient. Dividing by the
    // squared gradient makes the step cancel that value: with f0 = 0, offset (0.2, 0, 0), H[0] =
    // 10 the only nonzero entry and gradient (0, 0, 2), the estimate is 0.2, v is 0.05 and the
    // step (0, 0, -0.1) changes the function by -0.2.
    const double v = (0.5 * dot(offset, Hx) + f0) / g2;
    return (-v) * model.gradient;
}

// Ignores the code of the bounded step and hands back whatever parameters it left, so the result
// is always written. This is what the centre needs, as it must have some parameters to be
// evaluated at.
void step_parms(double out[2], const double base[2], const double step[2], const QSU_p_space_class& p_space,
                const double scales[2], bool silhouette)
{
    double values[2] = {base[0], base[1]};
    bounded_step(values, step, p_space, scales, silhouette);
    out[0] = values[0];
    out[1] = values[1];
}

// The strict variant, used for branch points: a step whose code is zero is refused and `out` is
// left unwritten, so it must not be read after a false return.
bool step_parms_inside(double out[2], const double base[2], const double step[2], const QSU_p_space_class& p_space,
                       const double scales[2], bool silhouette)
{
    double values[2] = {base[0], base[1]};
    if (bounded_step(values, step, p_space, scales, silhouette) == 0) return false;
    out[0] = values[0];
    out[1] = values[1];
    return true;
}

bool pvec_relaxes_to_surface(vector point, node* surface, bool on_surface)
{
    // Implicit surfaces need no relaxation and accept the point at once, and `on_surface` plays no
    // part for them. A blended edge is the exception: the point must project orthogonally onto its
    // spine with code 0.
    if (REL_surface_is_implicit(surface)) {
        if (type_of(surface) != BLENDED_EDGE_nt) return true;
        REL_cu_est_s record{};
        node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
        REL_est_parm_on_curve(&record, spine, point);
        cvec foot{};
        int code = -1;
        return REL_to_curve(&foot, &code, REL_orthogonal, &record, 0) && code == 0;
    }
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
    svec on{};
    int status = -1;
    if (!REL_to_surface(&on, &status, REL_orthogonal, &estimate) || status != 0) return false;
    // With `on_surface` set, relaxing is not enough; the relaxed point must also lie within linear
    // tolerance of the given one.
    return !on_surface || REL_within_linear(on.pvec, point);
}

// The frame kind selects the path. In a model-space frame the centre is a plain point in space; in
// a parameter-plane frame it is a parameter step on the carrier surface followed by an evaluation.
// A null `pvec` in the result means the conic had no usable centre or the carrier failed there.
// `points` is written only when branch points are wanted and `n_points` is given, and then needs
// room for four.
hvec get_conic_centre(bool* stale_1, bool* stale_2, vector* raw_centre, int* n_points, vector* points,
                      const REL_conic_picture& picture, hvec origin, node* surface_1, node* surface_2,
                      bool want_points)
{
    *stale_1 = *stale_2 = false;
    if (n_points != nullptr) *n_points = 0;
    hvec centre = REL_null_hvec();
    const QSU_conic& conic = picture.conic;
    const QSU_conic_frame& frame = picture.frame;
    QSU_conic_centre(raw_centre, &conic, picture.status, origin.pvec, frame.axis1, frame.axis2);
    if (picture.status != 0) return centre;
    if (frame.kind == 1) {
        centre.pvec = *raw_centre;
        // The parameters are copied from the origin although the position has moved, which is why
        // both sides are marked stale right after.
        for (int side = 0; side < 2; ++side) {
            centre.u[side] = origin.u[side];
            centre.v[side] = origin.v[side];
        }
        *stale_1 = *stale_2 = true;
        if (want_points && n_points != nullptr)
            *n_points = model_branch_points(points, centre.pvec, picture, surface_1, surface_2);
        return centre;
    }
    // A parameter-plane frame: the centre is stepped on the carrier surface.
    node* carrier = frame.surface;
    // Any carrier other than `surface_1` is taken to be `surface_2`; `side` then indexes the
    // parameter pairs of the carrier.
    const int side = carrier == surface_1 ? 0 : 1;
    node* other = side == 0 ? surface_2 : surface_1;
    // The centre is where both partial derivatives of the conic vanish: c11 x + c13 = 0 and c22 y
    // + c23 = 0. For c11 = 2 and c13 = -0.5, x is 0.25. The next step turns these plane
    // coordinates into a change of u and v through the frame's parameter axes.
    const double xc = -c13(conic) / c11(conic), yc = -c23(conic) / c22(conic);
    const double step[2] = {xc * frame.uv_axis1[0] + yc * frame.uv_axis2[0],
                            xc * frame.uv_axis1[1] + yc * frame.uv_axis2[1]};
    const bool silhouette = type_of(other) == SILH_SURF_nt;
    QSU_p_space_class p_space{};
    QSU_classify_p_space(&p_space, carrier);
    double scales[2] = {1.0, 1.0};
    QSU_parameter_scale(&scales[0], &scales[1], carrier);
    const double base[2] = {origin.u[side], origin.v[side]};
    double parms[2];
    step_parms(parms, base, step, p_space, scales, silhouette);
    svec at{};
    if (!evaluate_carrier(&at, carrier, parms[0], parms[1])) return centre;
    centre.pvec = at.pvec;
    // The carrier's parameters are those just evaluated, so they match the new position. The other
    // surface keeps the origin's parameters and is the only side marked stale.
    centre.u[side] = parms[0];
    centre.v[side] = parms[1];
    centre.u[1 - side] = origin.u[1 - side];
    centre.v[1 - side] = origin.v[1 - side];
    (side == 0 ? *stale_2 : *stale_1) = true;
    if (!want_points || n_points == nullptr) return centre;
    double a[4], b[4];
    branch_offsets(a, b, conic, 0);
    for (int i = 0; i < 4; ++i) {
        const double offset[2] = {a[i] * frame.uv_axis1[0] + b[i] * frame.uv_axis2[0],
                                  a[i] * frame.uv_axis1[1] + b[i] * frame.uv_axis2[1]};
        double trial[2];
        // Branch offsets start from the stepped centre, not from the origin. One that the bounds
        // refuse, or where the carrier cannot be evaluated, is skipped without spoiling the
        // others.
        if (!step_parms_inside(trial, parms, offset, p_space, scales, silhouette)) continue;
        svec point{};
        if (!evaluate_carrier(&point, carrier, trial[0], trial[1])) continue;
        // A branch point within linear tolerance of the centre would give no direction to leave
        // by, so it is dropped.
        if (!REL_within_linear(point.pvec, centre.pvec)) points[(*n_points)++] = point.pvec;
    }
    return centre;
}

bool get_branches(int* n_points, vector* points, const REL_conic_picture& picture, hvec origin, node* surface_1,
                  node* surface_2)
{
    *n_points = model_branch_points(points, origin.pvec, picture, surface_1, surface_2);
    return true;
}

// Returns 0 to 3 when there is a centre to go on from, 4 or 5 when the conic is degenerate and the
// current point is kept, and 6 when nothing is usable. The stale flags work both ways: they go
// into building the conic, and are rewritten once a centre is sought.
int conic_step(hvec* output, vector* raw_centre, bool* hyperbola, bool* stale_1, bool* stale_2, node* surface_1,
               node* surface_2, hvec current)
{
    *hyperbola = false;
    REL_conic_picture picture{};
    const auto unusable = [&] {
        *output = REL_null_hvec();
        *raw_centre = null_vector;
        return 6;
    };
    if (!REL_represent_conic(&picture, surface_1, surface_2, current, *stale_1, *stale_2, 0)) return unusable();
    // `output` is the unchanged current point here, so its parameters stay valid and the stale
    // flags are left as they came.
    if (picture.status == 2 || (picture.status == 1 && picture.kind == 7)) {
        *output = current;
        *raw_centre = current.pvec;
        return picture.status == 2 ? 4 : 5;
    }
    if (picture.status != 0) return unusable();
    *output = get_conic_centre(stale_1, stale_2, raw_centre, nullptr, nullptr, picture, current, surface_1,
                               surface_2, false);
    // The carrier could not be evaluated at the centre: no point to go on
    // from.
    if (vector_is_null(output->pvec)) return unusable();
    // Only a model-space centre is corrected. A centre from a parameter-plane frame was evaluated
    // on its carrier, and moving its position would part it from its parameters.
    if (picture.frame.kind == 1)
        output->pvec = output->pvec + conic_centre_correction(c33(picture.conic), picture.values,
                                                              output->pvec - current.pvec);
    switch (picture.kind) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3: *hyperbola = true; return 1;
    default: {
        svec on{};
        // For the remaining kinds the code depends on the raw centre, before any correction: 2
        // when it coincides with both surfaces, 3 otherwise.
        return COI_pvec_surface(&on, *raw_centre, surface_1) && COI_pvec_surface(&on, *raw_centre, surface_2) ? 2
                                                                                                               : 3;
    }
    }
}
