// The work record of a variable-radius blend: its set-up from the caller's
// surfaces, curves and edges, the geometry it owns, and its release; the
// section evaluator the curve fitter samples, and the least-squares fit of
// the sections into a B-surface.
//
// Invariants:
// - the record is a zeroed block of the temporary frame that was current at
//   set-up; it owns exactly its two `offset` nodes and its `rib_plane`, all
//   temporary, and `CNS_free_vrb_data` deletes those and nothing else;
// - `status` is 2 after set-up; the section evaluators overwrite it;
// - the constant-radius check leaves the offsets at distance 0 unless the
//   spine lies on both offsets at the law's radii, and deletes every
//   candidate surface it made; each offset node is logged before its
//   distance is written;
// - the fit's component descriptors, sample context, sections and B-spline
//   form are freed before `CNS_vrb_create` returns, on every path; the
//   surface is temporary until the end, then permanent for node kind 2.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

// Reads the sense character through the schema's field offset for the node's own type, so one
// routine serves every surface kind; a type with no "sense" field yields a negative offset and
// counts as '+'.
char sense_of(const node* surface)
{
    const int offset = DS_field_offset(DS_node_type(surface), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(surface) + offset);
}

template <class T>
node* as_node(T* geometry)
{
    return reinterpret_cast<node*>(geometry);
}

bool is_offset_surf(const node* surface) { return DS_node_type(surface) == OFFSET_SURF_nt; }

// The edges given with their kinds: cliff edges (kind 1) and guide curves
// (any other kind), the guide that was stored last choosing `hold_side`.
void store_edges(CNS_vrb_data* data, node* const* edges, const int* edge_kinds)
{
    for (int side = 0; side < 2; ++side) {
        node* edge = edges[side];
        if (edge == nullptr) continue;
        if (edge_kinds[side] == 1) {
            data->cliff_edge[side] = edge;
        } else {
            data->hold_curve[side] = edge;
            // True means the guide lies on side 0. With guides on both sides the loop ends on side
            // 1, so the flag ends up false; `choose_curves` runs later and overwrites it for blend
            // types 2 and 3.
            data->hold_side = side == 0;
            if (edge_kinds[side] == 2 && data->vrb_type != 3) data->hold_line = true;
        }
    }
    // Encodes which sides have a cliff: 0 none, 1 the first, 2 the second, 3 both. `eval_vrb`
    // switches on this value to decide which contact derivatives it projects.
    const bool cliff_1 = edge_kinds[0] == 1, cliff_2 = edge_kinds[1] == 1;
    data->cliff_type = cliff_1 ? (cliff_2 ? 3 : 1) : (cliff_2 ? 2 : 0);
}

// The geometry the record owns by its type and variant, and its spine and law.
void choose_curves(CNS_vrb_data* data, node* const curves[2], bool given_hold_side)
{
    // This must run after `store_edges`, because type 1 reads `cliff_type` and `cliff_edge` to
    // decide which nodes the record has to own.
    switch (data->vrb_type) {
    case 1:
        if (data->variant == 1 && data->cliff_type != 0) {
            // The cylinders are made from zero vectors and a zero radius, and only for sides that
            // have a cliff edge; the other side's `offset` stays null.
            const vector zero{0, 0, 0};
            for (int side = 0; side < 2; ++side)
                if (data->cliff_edge[side] != nullptr)
                    data->offset[side] =
                        as_node(GDS_create_cylinder(zero, zero, 0.0, '+', DS_temporary, null_vector));
        } else if (data->variant == 0) {
            for (int side = 0; side < 2; ++side) {
                node* surface = data->surface[side];
                // An offset surface is unwrapped to its base so that the new node is not an offset
                // of an offset. The sense still comes from the surface the caller gave, and the
                // surface's own distance is added back in `check_constant_radius`.
                node* base = is_offset_surf(surface) ? reinterpret_cast<OFFSET_SURF_s*>(surface)->surface : surface;
                data->offset[side] = as_node(GDS_create_offset_surf(base, 0.0, sense_of(surface), DS_temporary));
            }
        }
        data->spine = curves[0];
        data->law = curves[1];
        break;
    case 2:
        // Type 2 takes a single curve as spine, from whichever slot is filled, the first slot
        // winning when both are; `hold_side` records that the first slot was used.
        data->hold_side = curves[0] != nullptr;
        data->spine = curves[0] != nullptr ? curves[0] : curves[1];
        data->law = nullptr;
        break;
    case 3:
        data->hold_side = given_hold_side;
        // In this combination there is no law: the two slots hold alternative spines and the
        // caller's flag picks one. In the other type 3 cases the slots are spine and law as usual.
        if (data->variant == 0 && data->section_kind == 1) {
            data->spine = given_hold_side ? curves[0] : curves[1];
            data->law = nullptr;
        } else {
            data->spine = curves[0];
            data->law = curves[1];
        }
        break;
    default:
        data->spine = curves[0];
        data->law = curves[1];
        break;
    }
}

// Writes an offset node's distance, logging it first.
void set_offset_distance(node* offset, double distance)
{
    // The log entry has to come before the write, since it can only preserve the old distance
    // while the node still holds it.
    DS_log_if_old(offset);
    reinterpret_cast<OFFSET_SURF_s*>(offset)->offset = distance;
}

// A law whose box is flat in x, y and z within `RES_linear` is constant;
// its radii are the box's high x and y. False when it cannot be boxed or
// is not constant.
bool constant_law_radii(double* r1, double* r2, node* law)
{
    if (law == nullptr) return false;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, law);
    box b{};
    if (QCU_box(&b, &start, &end, false) != 0) return false;
    const double tol = RES_linear();
    // The z extent is tested too, so a law with steady radii but a varying third value is not
    // treated as constant. A box of x 2 to 2, y 3 to 3 and flat z gives the radii 2 and 3.
    if (b.x.high - b.x.low > tol || b.y.high - b.y.low > tol || b.z.high - b.z.low > tol) return false;
    *r1 = b.x.high;
    *r2 = b.y.high;
    return true;
}

// A constant law gives the offsets its radii; they keep them only when the
// spine lies on both offsets.
void check_constant_radius(CNS_vrb_data* data)
{
    double radii[2];
    // Returning here leaves both offsets at the distance 0 they were created with, which is the
    // state for a blend whose radius really varies.
    if (!constant_law_radii(&radii[0], &radii[1], data->law)) return;
    // Turns the law's radii into signed distances per surface before they are used, so the values
    // below may be negative; this is why the zero test takes the absolute value.
    vrb_orient_radii(&radii[0], &radii[1], data);

    node* candidate[2] = {nullptr, nullptr};
    bool made[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        const double r = radii[side];
        if (std::fabs(r) <= RES_linear())
            ERR_report(module_name, file_label, "CNS_init_vrb_data", ERR_mild_internal, 0,
                       "We appear to have been asked for a zero radius constant radius vrb");
        node* surface = data->surface[side];
        // The record's node offsets the base surface while `CNS_offset_surface` starts from the
        // given one. If the given surface is already offset by 1 and r is 2, the node gets 3 and
        // the call gets 2, and both describe the same place.
        const double own = is_offset_surf(surface) ? reinterpret_cast<OFFSET_SURF_s*>(surface)->offset : 0.0;
        set_offset_distance(data->offset[side], r + own);
        node* result = nullptr;
        made[side] = CNS_offset_surface(&result, surface, r, DS_temporary, 0, 1) == CNS_offset_done;
        // When no separate surface could be made, the record's own offset node stands in for the
        // test. The distance was written just above, so that node is already at the trial radius.
        candidate[side] = made[side] ? result : data->offset[side];
    }

    unsigned char partial = 0;
    // The tests short-circuit: a null spine fails at once, and the second surface is tried only
    // when the spine lies on the first. A result of 0 is what counts as lying on the surface.
    const bool on_both = data->spine != nullptr &&
                         COI_curve_surface(&partial, data->spine, candidate[0], false) == 0 &&
                         COI_curve_surface(&partial, data->spine, candidate[1], false) == 0;
    if (on_both) {
        data->spine_on_offsets = 1;
    } else {
        // The trial distances were written before the test, so a failed test has to put both sides
        // back to 0, even if one of them matched.
        for (int side = 0; side < 2; ++side) set_offset_distance(data->offset[side], 0.0);
    }
    // Three checks protect nodes that must survive: the fallback candidate is the record's own
    // offset and was not made here, a null result has nothing to delete, and a result equal to the
    // input surface belongs to the caller.
    for (int side = 0; side < 2; ++side)
        if (made[side] && candidate[side] != nullptr && candidate[side] != data->surface[side])
            GDS_delete_node(candidate[side]);
}

// Section kind 3: the ends of surface i's natural ranges across which it
// has a tangent discontinuity.
void find_discontinuous_ends(CNS_vrb_data* data, int side, const QSU_p_space_class& space)
{
    QSU_discontinuity_list list{nullptr, 0};
    // On failure the disc ends keep the null intervals set in `CNS_init_vrb_data`, which must
    // therefore be written before this runs; the list is still handed back for freeing.
    if (QSU_reg_discontinuities(&list, data->surface[side], 0, 2, space.u, space.v, 1.0, 1) != 0) {
        QSU_free_discontinuities(list);
        return;
    }
    const double tol = RES_angular();
    // An end equal to `NULL_DOUBLE` has no value to compare with, so it never matches.
    const auto near = [tol](double end, double value) { return end != NULL_DOUBLE && std::fabs(end - value) <= tol; };
    // The list is the caller's frame's; its count bounds the walk.
    int remaining = list.count;
    // The walk stops at a null link or when the count runs out, whichever comes first.
    for (QSU_discontinuity_t* d = list.head; d != nullptr && remaining > 0; d = d->next, --remaining) {
        // Only discontinuities sitting at an end of the range are recorded. With u from 0 to 1,
        // one of direction 1 at u = 1 sets `high` to 1 and leaves `low` null, while one at u = 0.5
        // changes nothing.
        if (d->direction == 1) {
            if (near(space.u.low, d->start_u)) data->u_disc_ends[side].low = space.u.low;
            if (near(space.u.high, d->start_u)) data->u_disc_ends[side].high = space.u.high;
        } else if (d->direction == 2) {
            if (near(space.v.low, d->start_v)) data->v_disc_ends[side].low = space.v.low;
            if (near(space.v.high, d->start_v)) data->v_disc_ends[side].high = space.v.high;
        }
    }
    QSU_free_discontinuities(list);
}

}  // namespace

// Builds the record in a fixed order: plain fields and null markers, then edges, then curves and
// owned geometry, then the constant-radius check. Each stage reads what the earlier ones stored,
// so they cannot be swapped freely. The caller releases the result with `CNS_free_vrb_data`.
CNS_vrb_data* CNS_init_vrb_data(int vrb_type, node* surface_1, node* surface_2, bool reversed_1, bool reversed_2,
                                bool swap_law, node* const curves[2], int section_kind, int variant,
                                const double* tolerances, node* const* edges, const int* edge_kinds,
                                int spine_on_offsets, bool hold_side, int iso_direction)
{
    auto* data = static_cast<CNS_vrb_data*>(DS_alloc(static_cast<int>(sizeof(CNS_vrb_data)), 2, nullptr));
    data->vrb_type = vrb_type;
    data->surface[0] = surface_1;
    data->surface[1] = surface_2;
    data->reversed[0] = reversed_1;
    data->reversed[1] = reversed_2;
    data->swap_law = swap_law;
    data->section_kind = section_kind;
    data->variant = variant;
    data->spine_on_offsets = spine_on_offsets;
    data->iso_direction = iso_direction;

    data->evaluator = eval_vrb;
    const vector zero{0, 0, 0};
    data->rib_plane = GDS_create_plane(zero, zero, DS_temporary, null_vector);
    data->status = 2;
    // The block starts zeroed, and 0 is a legitimate parameter, radius or height. Fields that need
    // an "unset" state are therefore given explicit null values here.
    data->mid_parm = NULL_DOUBLE;
    data->start_parm = data->end_parm = NULL_DOUBLE;
    data->law_range = null_interval;
    data->law_end_z[0] = data->law_end_z[1] = NULL_DOUBLE;
    data->radius[0] = data->radius[1] = NULL_DOUBLE;
    data->law_z = NULL_DOUBLE;
    for (vector& v : data->plane_normal) v = null_vector;
    for (vector& v : data->zero_grads) v = null_vector;
    for (vector& v : data->spare_vectors) v = null_vector;
    for (int side = 0; side < 2; ++side) data->u_disc_ends[side] = data->v_disc_ends[side] = null_interval;
    data->g2_length = 0.0;
    // Passed on by `create_lsq_fit_vrb` as the third fit tolerance.
    data->spare_double = -1.0;
    // Without tolerances from the caller both fit tolerances stay at the 0 of the zeroed block.
    if (tolerances != nullptr) {
        data->fit_tolerance[0] = tolerances[0];
        data->fit_tolerance[1] = tolerances[1];
    }

    if (edges != nullptr && edge_kinds != nullptr) store_edges(data, edges, edge_kinds);
    choose_curves(data, curves, hold_side);
    for (int side = 0; side < 2; ++side)
        data->concave[side] = vrb_concave_side(data->surface[side], data->reversed[side]);

    // These conditions also guarantee what the check relies on: type 1 with variant 0 is the case
    // in which `choose_curves` made an offset surface node on both sides, and the check writes to
    // both without testing them. A nonzero `spine_on_offsets` from the caller makes the check
    // unnecessary.
    if (vrb_type == 1 && data->cliff_type == 0 && variant == 0 && section_kind == 1 && spine_on_offsets == 0)
        check_constant_radius(data);

    for (int side = 0; side < 2; ++side) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, data->surface[side]);
        if (section_kind == 3) find_discontinuous_ends(data, side, space);
    }
    return data;
}

void CNS_free_vrb_data(CNS_vrb_data* data)
{
    // Sides for which `choose_curves` made nothing are null and skipped. The nodes go before the
    // block because the pointers to them live inside it; the caller's surfaces, curves and edges
    // are left alone.
    for (node* offset : data->offset)
        if (offset != nullptr) GDS_delete_node(offset);
    if (data->rib_plane != nullptr) GDS_delete_node(as_node(data->rib_plane));
    DS_free(data);
}

int CNS_vrb_status(const CNS_vrb_data* data) { return data->status; }

// For the curved kinds listed, the answer is true when the sense and the flag agree: '+' with
// true, or '-' with false. Other kinds, planes among them, and a null surface give false whatever
// the flag.
bool vrb_concave_side(const node* surface, bool flag)
{
    if (surface == nullptr) return false;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_EDGE_nt:
        return (sense_of(surface) == '+') == flag;
    default:
        return false;
    }
}

// Swaps first and negates second, because the signs belong to the surfaces and not to the law's
// components. Radii 2 and 3 with `swap_law` and the first side reversed become 3 and 2, then -3
// and 2.
void vrb_orient_radii(double* r1, double* r2, const CNS_vrb_data* data)
{
    if (data->swap_law) std::swap(*r1, *r2);
    if (data->reversed[0]) *r1 = -*r1;
    if (data->reversed[1]) *r2 = -*r2;
}


// ---------------------------------------------------------------------------
// The section evaluator handed to the curve fitter, and the fit itself.
// ---------------------------------------------------------------------------

namespace {

// Distances below this in a component count as 0 in this file's tests.
constexpr double negligible = 1e-18;

vector snap_negligible(vector v)
{
    const auto snap = [](double x) { return std::fabs(x) < negligible ? 0.0 : x; };
    return {snap(v.x), snap(v.y), snap(v.z)};
}

// Compares squared lengths, so both sides of the test are squared and no root is needed; a
// distance of exactly `RES_linear` still counts as coincident.
bool within_linear(vector a, vector b)
{
    const vector d = snap_negligible(a - b);
    return dot(d, d) <= RES_linear() * RES_linear();
}

bool longer_than_linear(vector v)
{
    // A null vector is a marker and not a length, so it is answered before any arithmetic touches
    // its components.
    if (vector_is_null(v)) return false;
    const vector d = snap_negligible(v);
    return dot(d, d) > RES_linear() * RES_linear();
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The curve whose parameter is the fit's: the spine, or the driving hold
// line of a double-hold-line blend evaluated by its first evaluator.
node* parameter_spine(const CNS_vrb_data* data)
{
    // `hold_side` true selects index 0, matching how `store_edges` sets it. The chosen curve may
    // be null; `spine_point_at` turns that into a failure.
    if (data->vrb_type == 3 && data->variant != 1) return data->hold_curve[data->hold_side ? 0 : 1];
    return data->spine;
}

bool spine_point_at(vector* point, node* spine, double t)
{
    cvec c{};
    // Evaluator results up to 2 are accepted and higher ones are failures. The output is written
    // only on success, so a caller's value survives a false return.
    if (spine == nullptr || QCU_cvec_at_parm(&c, nullptr, 0, t, spine) > 2 || vector_is_null(c.pvec)) return false;
    *point = c.pvec;
    return true;
}

bool law_at(vector* value, node* law, double t)
{
    cvec c{};
    // The point of a law curve is read as data: x and y are the two radii and z a third value that
    // matters for section kind 2. A missing law is a failure here, not a default.
    if (law == nullptr || QCU_cvec_at_parm(&c, nullptr, 0, t, law) > 2 || vector_is_null(c.pvec)) return false;
    *value = c.pvec;
    return true;
}

int sign_within_linear(double x)
{
    if (std::fabs(x) <= RES_linear()) return 0;
    return x > 0 ? 1 : -1;
}

struct section_samples {
    vector p[CNS_vrb_n_section_points];
};

void report_mild(const char* routine, const char* text)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, text);
}

}  // namespace

// Differentiates the parabola through three samples at `ra` (mode 1), `rc` (mode 3) or `rb` (any
// other mode). The three parameters must be distinct, since their differences are divisors.
// Samples 0, 1, 4 at 0, 1, 2 give 0 at the start, 2 in the middle and 4 at the end, exactly the
// slopes of r squared.
vector vrb_quadratic_derivative(vector a, vector b, vector c, double ra, double rb, double rc, int mode)
{
    // Lagrange derivative of the quadratic through the three samples.
    const auto at = [&](double r) {
        const double la = ((r - rb) + (r - rc)) / ((ra - rb) * (ra - rc));
        const double lb = ((r - ra) + (r - rc)) / ((rb - ra) * (rb - rc));
        const double lc = ((r - ra) + (r - rb)) / ((rc - ra) * (rc - rb));
        return la * a + lb * b + lc * c;
    };
    switch (mode) {
    case 1:
        return at(ra);
    case 3:
        return at(rc);
    default:
        // At the middle sample the derivative is the sum of the two neighbouring slopes less the
        // overall slope: 3 + 1 - 2 = 2 in the example above. It holds for uneven spacing too.
        return (1.0 / (rc - rb)) * (c - b) + (1.0 / (ra - rb)) * (a - b) - (1.0 / (rc - ra)) * (c - a);
    }
}

// Compares the directions of the two successive steps. A cosine of 0.999 passes, while 0.7 or -1
// is refused. A cosine within `RES_angular` of 0 passes as well, which covers a step whose
// direction comes out as zero.
bool vrb_derivative_smooth(vector a, vector b, vector c)
{
    const vector d1 = MAT_normalise_scaled(b - a), d2 = MAT_normalise_scaled(c - b);
    const double cosine = dot(d1, d2);
    const double angular = RES_angular();
    return !(cosine < 0.9962 - angular && std::fabs(cosine) > angular);
}

// Evaluates one section at t for the fitter and, on request, its derivatives by finite differences
// over neighbouring sections. It returns the number of points, and the outcome goes to `status`,
// where 0 is success; the record's own `status` is updated separately.
int eval_vrb(int* status, vector* points, vector* derivatives, double t, int want_derivatives, void* context)
{
    auto* sample = static_cast<CNS_crvfit_sample_context*>(context);
    auto* data = static_cast<CNS_vrb_data*>(sample->user_data);
    // Of the n points handed back, the first m are differentiated, and point `check` alone decides
    // whether the differences look smooth. The value of n has to agree with the component count in
    // `create_lsq_fit_vrb`.
    const int n = data->section_kind == 3 ? 12 : 5;
    const int m = data->section_kind == 3 ? 12 : data->section_kind == 2 ? 4 : 5;
    const int check = data->section_kind == 3 ? 8 : 2;
    // A raised mark puts the record back to 2, so that a failure left by an earlier evaluation
    // does not outlive it.
    if (sample->mark_flag != nullptr && *sample->mark_flag != 0) data->status = 2;
    auto* section = sample->section;
    // Taken before any evaluation, because the evaluations can mark the section and the test near
    // the end needs to know whether this call did it.
    const bool marked_on_entry = section != nullptr && section->marked != 0;

    section_samples main{};
    vector V = null_vector, c1 = null_vector, c2 = null_vector;
    int result = CNS_eval_vrb_points(main.p, &V, &c1, &c2, sample->mark_flag, data, t, section, sample->u,
                                     null_vector);

    if (result == 0 && want_derivatives != 0) {
        const double angular = RES_angular();
        const double speed = vector_is_null(V) ? 0.0 : norm(V);
        bool retry = true;
        // Up to three passes with a growing step: at speed 2 the steps are 5e-7, 1e-6 and 1.5e-6.
        // A pass whose check point looks smooth ends the loop, and the third pass is accepted as
        // it stands.
        for (int i = 1; i <= 3 && result == 0 && retry; ++i) {
            bool at_start = std::fabs(data->start_parm - t) <= angular;
            bool at_end = std::fabs(data->end_parm - t) <= angular;
            // A plane vector of no length gives no scale: step in the parameter.
            const double h = i * 1e-6 / (speed > 0.0 ? speed : 1.0);
            // A step that would leave the fitted range by more than the angular tolerance is
            // treated like being at that end, so a t close to an end also gets one-sided samples.
            if (!at_start && t - h < data->start_parm - angular) at_start = true;
            if (!at_end && t + h > data->end_parm + angular) at_end = true;
            int mode = 2;
            double r[3] = {t - h, t, t + h};
            // With a range starting at 0 and a step of 1e-6, t = 0 uses the samples 0, 1e-6 and
            // 2e-6 and differentiates at the first. A periodic blend keeps the centred samples,
            // since stepping over the seam stays on the curve.
            if (!data->periodic && at_start) {
                mode = 1;
                r[0] = t, r[1] = t + h, r[2] = t + 2 * h;
            } else if (!data->periodic && at_end) {
                mode = 3;
                r[0] = t - 2 * h, r[1] = t - h, r[2] = t;
            }
            section_samples s[3];
            // The section at t is already known, so it fills its slot (first, middle or last by
            // mode) and each pass evaluates just the two neighbours.
            const int main_index = mode == 1 ? 0 : mode == 2 ? 1 : 2;
            s[main_index] = main;
            for (int j = 0; j < 3 && result == 0; ++j) {
                if (j == main_index) continue;
                vector v = null_vector, e1 = null_vector, e2 = null_vector;
                result = CNS_eval_vrb_points(s[j].p, &v, &e1, &e2, sample->mark_flag, data, r[j], section,
                                             sample->u, null_vector);
            }
            // A neighbour that cannot be evaluated fails the whole call; nothing from this pass is
            // written to `derivatives`.
            if (result != 0) break;
            retry = false;
            for (int k = 0; k < m; ++k) {
                derivatives[k] = vrb_quadratic_derivative(s[0].p[k], s[1].p[k], s[2].p[k], r[0], r[1], r[2], mode);
                if (k == check && !vrb_derivative_smooth(s[0].p[k], s[1].p[k], s[2].p[k])) retry = true;
            }
            // The section evaluators hand back the unit contact normals: a
            // contact moves across its normal, so the correction keeps the
            // part of its derivative that lies in the contact's tangent plane.
            const auto along = [&](int k, vector normal) {
                if (vector_is_null(normal)) return;
                derivatives[k] = MAT_remove_component(derivatives[k], MAT_normalise_scaled(normal));
            };
            // Contact 0 goes with the first normal and contact 1 with the second. A side with a
            // cliff is left out, because its contact follows an edge and is not held to the
            // surface's tangent plane: type 1 corrects only contact 1, type 2 only contact 0.
            switch (data->cliff_type) {
            case 0:
                along(0, c1);
                along(1, c2);
                break;
            case 1:
                along(1, c2);
                break;
            case 2:
                along(0, c1);
                break;
            case 3:
                break;
            default:
                ERR_report(module_name, file_label, "eval_vrb", ERR_mild_internal, 0, "Unknown cliff type $d",
                           data->cliff_type);
                break;
            }
            // Before another pass the record's status is reset, so that what the neighbouring
            // evaluations left there does not count against the retry.
            if (retry && i < 3) {
                result = 0;
                data->status = 2;
            }
        }
        // Point 4 was not differentiated for section kind 2, and its component is not fitted
        // either, so it gets an explicit null instead of a leftover value.
        if (m == 4) derivatives[4] = null_vector;
    }

    // Tells the fitter about a mark only if it appeared during this call and the evaluation
    // succeeded.
    if (section != nullptr && !marked_on_entry && section->marked != 0 && result == 0 &&
        sample->mark_flag != nullptr)
        *sample->mark_flag = 1;
    // Only an untouched 2 is lowered to 1, so a more specific code written by the section
    // evaluators is kept.
    if (result != 0 && data->status == 2) data->status = 1;
    for (int k = 0; k < n; ++k) points[k] = main.p[k];
    *status = result;
    return n;
}

// Evaluates the section at t with a given start vector and measures how far its centre, point 2,
// lies from the spine. The plane vector comes from the directions between the contacts and the
// centre. On failure both are null, and the evaluation may have changed the record's status, which
// the caller must allow for.
vector vrb_end_condition(vector* centre_offset, vector* plane_vector, vector* plane_normal, double t,
                         vector start_vector, CNS_vrb_data* data)
{
    *centre_offset = *plane_vector = null_vector;
    section_samples s{};
    vector c1 = null_vector, c2 = null_vector;
    if (CNS_eval_vrb_points(s.p, plane_normal, &c1, &c2, nullptr, data, t, nullptr, 0.0, start_vector) != 0)
        return null_vector;
    vector spine_point{};
    if (!spine_point_at(&spine_point, parameter_spine(data), t)) return null_vector;
    *centre_offset = s.p[2] - spine_point;
    // Coincident contacts give two equal directions and so no plane; the zero vector is set
    // outright instead of being left to rounding in the cross product.
    if (within_linear(s.p[0], s.p[1])) {
        *plane_vector = {0, 0, 0};
    } else {
        *plane_vector = cross(MAT_normalise_scaled(s.p[2] - s.p[0]), MAT_normalise_scaled(s.p[2] - s.p[1]));
    }
    return *centre_offset;
}

namespace {

// A condition the sections cannot use is no condition.
vector usable_offset(vector offset) { return vector_is_null(offset) ? vector{0, 0, 0} : offset; }

// Distinct knots along the spine from the fit's expanded knots.
void merge_knots(std::vector<double>& distinct, std::vector<int>& multiplicity, const double* knots, int n)
{
    // The knots must be in ascending order, since each is compared only with the latest distinct
    // value. The input 0, 0, 0, 0, 0.5, 1, 1, 1, 1 becomes 0, 0.5, 1 with multiplicities 4, 1, 4.
    for (int j = 0; j < n; ++j) {
        if (!distinct.empty() && std::fabs(knots[j] - distinct.back()) <= RES_angular()) {
            ++multiplicity.back();
        } else {
            distinct.push_back(knots[j]);
            multiplicity.push_back(1);
        }
    }
}

// The surface of `across` vertices (dimension `dim`) per fitted position:
// across is u and the spine v, unless `spine_is_u`.
B_SURFACE_s* make_section_surface(const std::vector<double>& net, int across, int along, int dim, int across_degree,
                                  const double* across_knots, const int* across_mults, int n_across_knots,
                                  const std::vector<double>& knots, const std::vector<int>& mults, bool closed,
                                  bool spine_is_u, int perm)
{
    // `net` holds position j's vertex i at (j * across + i) * dim.
    std::vector<double> vertices(net.size());
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < across; ++i) {
            const int from = (j * across + i) * dim;
            // When the spine is v the net is transposed, so that the index along the spine runs
            // fastest. With 3 across, 5 along and dimension 4, vertex i = 2 of position j = 1
            // moves from 20 to 44.
            const int to = spine_is_u ? from : (i * along + j) * dim;
            for (int k = 0; k < dim; ++k) vertices[to + k] = net[from + k];
        }
    const int n_knots = static_cast<int>(knots.size());
    B_SURFACE_s* surface = nullptr;
    // The two calls differ only in which direction comes first: degree 3, the spine knots and the
    // closed flag always travel with the spine. Dimension 4 marks the surface as rational.
    const CNS_b_surface_result_t made =
        spine_is_u ? CNS_b_surface(&surface, 3, across_degree, along, across, vertices.data(), n_knots,
                                   n_across_knots, knots.data(), across_knots, mults.data(), across_mults, true, 0, 0,
                                   false, false, closed, false, false, closed, false, dim == 4, dim, false, 0, false,
                                   0, '+', perm)
                   : CNS_b_surface(&surface, across_degree, 3, across, along, vertices.data(), n_across_knots,
                                   n_knots, across_knots, knots.data(), across_mults, mults.data(), true, 0, 0, false,
                                   false, false, closed, false, false, closed, dim == 4, dim, false, 0, false, 0, '+',
                                   perm);
    if (made != CNS_b_surface_made) {
        // A refused result may still have produced a node, which is deleted so that the caller
        // sees either a good surface or null.
        if (surface != nullptr) GDS_delete_node(as_node(surface));
        return nullptr;
    }
    return surface;
}

}  // namespace

void create_lsq_fit_vrb(node** surface, int* n_sections, double** section_parms, vector** section_points,
                        CNS_vrb_data* data, int fit_mode, int closure, int node_kind, bool spine_is_u)
{
    const int n = data->section_kind == 3 ? 12 : 5;
    auto* components = static_cast<CNS_crvfit_component*>(
        DS_alloc(static_cast<int>(sizeof(CNS_crvfit_component)) * n, 2, nullptr));
    DS_block_scope components_guard(components);
    // Only the first component has the evaluator, because one call of `eval_vrb` fills the values
    // of them all.
    CNS_crvfit_init_component(&components[0], 2, eval_vrb, data, 1, 1, false);
    // Declared after the array's guard and therefore run before it: the context is freed first,
    // then the array that points to it.
    DS_block_scope context_guard(components[0].data);
    for (int i = 1; i < n; ++i) CNS_crvfit_init_component(&components[i], 1, nullptr, nullptr, 1, 1, false);
    if (data->section_kind == 1) components[4].err_method = 0;
    // Component 4 holds the weight in its x. For this kind it takes no part in the fit, which
    // agrees with the null derivative `eval_vrb` returns for it.
    if (data->section_kind == 2) {
        components[3].err_method = 0;
        components[4].err_method = 3;
        components[4].fit = 0;
    }
    if (data->section_kind == 3)
        for (int i = 1; i <= 6; ++i) components[i].err_method = 0;

    // The record keeps the distance and angle tolerances followed by the
    // callback tolerance (`spare_double`, -1).
    const CNS_crvfit_tolerances tolerances{data->fit_tolerance[0], data->fit_tolerance[1], data->spare_double};
    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    const int fitted = CNS_crvfit(&first, &closed, nullptr, n, components, data->start_parm, data->end_parm, 0,
                                  nullptr, &tolerances, nullptr, data, fit_mode != 0, closure, false, true, true,
                                  400, false);
    // Set up straight after the fit so that every return below frees the sections, including the
    // ones after a failure.
    struct sections_guard {
        CNS_crvfit_section* first;
        ~sections_guard() { CNS_crvfit_free_sections(first); }
    } free_sections{first};

    // The section arrays are handed out only when the caller supplied all three places for them.
    const bool want_sections = n_sections != nullptr && section_parms != nullptr && section_points != nullptr;
    const auto extract = [&] {
        if (want_sections) CNS_crvfit_extract_sections(n_sections, section_parms, section_points, first, closed, n);
    };
    int n_vertices = 0, n_knots = 0, r = 0;
    vector** vertices = nullptr;
    double* knots = nullptr;
    // Results 0 and 3 both count as a usable fit. On failure `section_output` 1 still delivers the
    // sections reached; 2 delivers sections and no surface, and 3 delivers both after a good fit.
    if (fitted != 0 && fitted != 3) {
        report_mild("create_lsq_fit_vrb", "CNS_crvfit failure");
        if (data->status == 2) data->status = 1;
        if (data->section_output == 1) extract();
    } else if (data->section_output == 2) {
        extract();
    } else {
        CNS_crvfit_bspline_form(&n_vertices, &vertices, &n_knots, &knots, &r, nullptr, first, closed != 0, n);
        if (data->section_output == 3) extract();
    }
    // The control points are one array per component plus an array of pointers to them, so both
    // levels are freed. After a failed fit the pointers are still null and nothing is done.
    struct form_guard {
        vector** vertices;
        double* knots;
        int count;
        ~form_guard()
        {
            if (vertices != nullptr) {
                for (int i = 0; i < count; ++i) DS_free(vertices[i]);
                DS_free(vertices);
            }
            if (knots != nullptr) DS_free(knots);
        }
    } free_form{vertices, knots, n};

    // A fit that gave no control points has no surface to make.
    if (data->section_output != 2 && data->status == 2 && vertices == nullptr) data->status = 1;
    if (data->status != 2) report_mild("create_lsq_fit_vrb", "CNS_vrb failure");
    // Returning here leaves `*surface` at the null set by `CNS_vrb_create`, which is the expected
    // result when only sections were asked for.
    if (data->section_output == 2 || data->status != 2) return;

    std::vector<double> distinct;
    std::vector<int> multiplicity;
    merge_knots(distinct, multiplicity, knots, n_knots);

    B_SURFACE_s* made = nullptr;
    if (data->section_kind != 3) {
        std::vector<double> net(static_cast<std::size_t>(n_vertices) * 3 * 4);
        for (int j = 0; j < n_vertices; ++j) {
            // Each fitted position becomes three homogeneous vertices: first contact, middle
            // vertex, second contact. The middle one is stored multiplied by its weight, so weight
            // 0.5 at (2, 4, 0) gives (1, 2, 0, 0.5). The centre, component 2, does not enter the
            // surface.
            const double w = vertices[4][j].x;
            const vector mid = w * vertices[3][j];
            const double row[12] = {vertices[0][j].x, vertices[0][j].y, vertices[0][j].z, 1.0,
                                    mid.x,            mid.y,            mid.z,            w,
                                    vertices[1][j].x, vertices[1][j].y, vertices[1][j].z, 1.0};
            for (int k = 0; k < 12; ++k) net[j * 12 + k] = row[k];
        }
        // Two knots of multiplicity 3 make a single quadratic span across, which is why three
        // vertices per position suffice.
        const double across_knots[2] = {0.0, 1.0};
        const int across_mults[2] = {3, 3};
        // Made directly in the requested node kind, since no later step replaces this surface.
        made = make_section_surface(net, 3, n_vertices, 4, 2, across_knots, across_mults, 2, distinct, multiplicity,
                                    closed != 0, spine_is_u, node_kind);
        if (made == nullptr) data->status = 1;
        *surface = as_node(made);
        return;
    }

    // Only the first 8 of the 12 components are vertices of the surface; the rest are not copied.
    std::vector<double> net(static_cast<std::size_t>(n_vertices) * 8 * 3);
    for (int j = 0; j < n_vertices; ++j)
        for (int i = 0; i < 8; ++i) {
            net[(j * 8 + i) * 3 + 0] = vertices[i][j].x;
            net[(j * 8 + i) * 3 + 1] = vertices[i][j].y;
            net[(j * 8 + i) * 3 + 2] = vertices[i][j].z;
        }
    // The multiplicities add up to 14, which is the 8 vertices plus degree 5 plus 1. The double
    // knot at 0.5 joins two quintic spans.
    const double across_knots[3] = {0.0, 0.5, 1.0};
    const int across_mults[3] = {6, 2, 6};
    // Kept temporary for now, because the smoothing step below may replace it with another node.
    made = make_section_surface(net, 8, n_vertices, 3, 5, across_knots, across_mults, 3, distinct, multiplicity,
                                closed != 0, spine_is_u, DS_temporary);
    if (made == nullptr) {
        data->status = 1;
        return;
    }
    node* result = as_node(made);
    CNS_temporary_geometry made_guard(result);
    // A length within tolerance of zero, such as the 0 set at start-up, falls back to a scale of 1
    // and avoids the division.
    const double scale = std::fabs(data->g2_length) > RES_linear() ? RES_size() / data->g2_length : 1.0;
    node* smoothed = nullptr;
    if (CNS__smooth_b_surface_discontinuities(&smoothed, result, spine_is_u, scale) != 0 && smoothed != nullptr &&
        smoothed != result) {
        // The guard lets go before the node is deleted, otherwise it would delete the same node a
        // second time; it then takes over the replacement.
        made_guard.release();
        GDS_delete_node(result);
        result = smoothed;
        made_guard.reset(result);
    }
    if (node_kind == DS_permanent) GDS_make_permanent(result);
    // From here on the caller owns the surface, so the guard must not delete it on leaving.
    made_guard.release();
    *surface = result;
}

// Checks the spine range, settles closure and end conditions in the record, then runs the fit. It
// returns 2 for success, 11 for success on a closed blend with zero radii at the seam, 4 when the
// spine cannot be evaluated, 5 when the law cannot, 7 for a spine of no length, and otherwise the
// record's status.
int CNS_vrb_create(node** surface, int* n_sections, double** section_parms, vector** section_points,
                   CNS_vrb_data* data, double t0, double t1, vector start_vector, vector end_vector, int fit_mode,
                   int section_output, int node_kind, bool spine_is_u)
{
    // Outputs are cleared before anything can fail, so each early return leaves them null or zero.
    if (surface != nullptr) *surface = nullptr;
    if (n_sections != nullptr) *n_sections = 0;
    if (section_parms != nullptr) *section_parms = nullptr;
    if (section_points != nullptr) *section_points = nullptr;
    data->start_parm = t0;
    data->end_parm = t1;
    node* spine = parameter_spine(data);

    vector p0{}, p1{};
    if (!spine_point_at(&p0, spine, t0) || !spine_point_at(&p1, spine, t1)) {
        report_mild("CNS_vrb_create", "Cannot evaluate parm spineat start or end!");
        return 4;
    }
    const int spine_class = QCU_classify_curve(spine);
    const auto zero_length = [] {
        report_mild("CNS_vrb_create", "Cannot make up blend with zero length parm spine");
        return 7;
    };
    // Length is judged twice: by the parameter range here, and by the end points below. Coincident
    // end points are allowed only on a periodic or closed spine, where they mean a full circuit.
    if (std::fabs(t1 - t0) <= RES_angular()) return zero_length();
    const bool ends_meet = within_linear(p0, p1);
    if (ends_meet && spine_class != QCU_periodic && spine_class != QCU_closed) return zero_length();

    int closure = 0;
    data->periodic = false;
    // A full turn of a circle gives closure 1 and a periodic fit; half a turn has separate ends
    // and gives closure 2.
    if (spine_class == QCU_periodic) {
        closure = ends_meet ? 1 : 2;
        data->periodic = ends_meet;
    } else if (spine_class == QCU_closed) {
        closure = 2;
    }
    data->spine_point[0] = p0;
    data->spine_point[2] = p1;

    bool zero_radius_start = false;
    const auto open_fit = [&] {
        closure = 2;
        data->periodic = false;
    };
    // A spine that closes is not enough for a periodic type 1 blend, since the law must also
    // return to its starting values. Radii of 2 at one end and 3 at the other force an open fit.
    if (closure == 1 && data->vrb_type == 1) {
        vector l0{}, l1{};
        if (!law_at(&l0, data->law, t0) || !law_at(&l1, data->law, t1)) return 5;
        const double tol = RES_linear();
        if (std::fabs(l0.x - l1.x) > tol || std::fabs(l0.y - l1.y) > tol) {
            // Because unequal radii are handled first, the zero test that follows needs to look
            // only at the start values.
            open_fit();
        } else if (std::fabs(l0.x) <= tol && std::fabs(l0.y) <= tol) {
            zero_radius_start = true;
            open_fit();
        } else if (data->section_kind == 2 && std::fabs(l0.z - l1.z) > tol) {
            open_fit();
        }
    }

    if (data->section_kind == 2 && data->law != nullptr) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, data->law);
        interval range = space.range;
        // A periodic law is slid so that its range begins at t0, then clipped to the blend. A law
        // on 0 to 10 with t0 = 3 and t1 = 8 becomes 3 to 13 and ends as 3 to 8.
        if (space.start == QCU_periodic && range.low != NULL_DOUBLE && range.high != NULL_DOUBLE) {
            const double shift = t0 - range.low;
            range.low += shift;
            range.high += shift;
        }
        if (range.low != NULL_DOUBLE && t0 > range.low) range.low = t0;
        if (range.high != NULL_DOUBLE && t1 < range.high) range.high = t1;
        data->law_range = range;
        vector lo{}, hi{};
        // The end heights are stored as a pair; if either end is unbounded or cannot be evaluated,
        // both keep their `NULL_DOUBLE`.
        if (range.low != NULL_DOUBLE && range.high != NULL_DOUBLE && law_at(&lo, data->law, range.low) &&
            law_at(&hi, data->law, range.high)) {
            data->law_end_z[0] = lo.z;
            data->law_end_z[1] = hi.z;
        }
    }

    if (data->vrb_type == 1) {
        // Slots 0, 1 and 2 of the record's arrays stand for start, middle and end. A null vector
        // from the caller means no condition at that end, and its offset stays zero.
        vector Ns{0, 0, 0}, Ne{0, 0, 0}, offset{};
        if (!vector_is_null(start_vector)) {
            vrb_end_condition(&offset, &Ns, &data->plane_normal[0], t0, start_vector, data);
            data->centre_offset[0] = usable_offset(offset);
        }
        if (!vector_is_null(end_vector)) {
            vrb_end_condition(&offset, &Ne, &data->plane_normal[2], t1, end_vector, data);
            data->centre_offset[2] = usable_offset(offset);
        }
        // An offset no longer than `RES_linear` is no condition at all, so the blend counts as
        // constrained only if at least one end's centre really leaves the spine.
        data->end_conditions =
            longer_than_linear(data->centre_offset[0]) || longer_than_linear(data->centre_offset[2]);
        if (data->end_conditions) {
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, spine);
            if (space.start == QCU_periodic) {
                data->mid_parm = (t0 + t1) / 2;
                data->mid_given = true;
                vector Nm{0, 0, 0};
                // The middle section is evaluated with the end conditions switched off in the
                // record, and the flag must be restored straight afterwards for the fit.
                data->end_conditions = false;
                vrb_end_condition(&offset, &Nm, &data->plane_normal[1], data->mid_parm, null_vector, data);
                data->end_conditions = true;
                data->centre_offset[1] = usable_offset(offset);
                if (longer_than_linear(data->centre_offset[1])) {
                    const vector zero{0, 0, 0};
                    const auto normal_or_zero = [&](int i) {
                        return vector_is_null(data->plane_normal[i]) ? zero : data->plane_normal[i];
                    };
                    // Compares which way the section plane faces its normal at the start and in
                    // the middle. Products of 0.8 and -0.6 give signs 1 and -1, so the middle
                    // evaluation is dropped and the blend goes on without it.
                    const int Ss = sign_within_linear(dot(Ns, normal_or_zero(0)));
                    const int Sm = sign_within_linear(dot(vector_is_null(Nm) ? zero : Nm, normal_or_zero(1)));
                    if (Ss != Sm) {
                        ERR_report(module_name, file_label, "CNS_vrb_create", ERR_warning, 0,
                                   "Mid eval was retrograde - discarding");
                        data->plane_normal[1] = data->centre_offset[1] = zero;
                        data->mid_parm = NULL_DOUBLE;
                    } else if (!spine_point_at(&data->spine_point[1], spine, data->mid_parm)) {
                        report_mild("CNS_vrb_create", "Cannot evaluate parm spine at mid!");
                        return 4;
                    }
                }
            }
            // The trial evaluations above may have overwritten the status, and
            // `create_lsq_fit_vrb` makes a surface only while it is 2.
            data->status = 2;
        }
    }

    data->spine_derivs = data->variant == 0;
    data->section_output = section_output;
    create_lsq_fit_vrb(surface, n_sections, section_parms, section_points, data, fit_mode, closure, node_kind,
                       spine_is_u);
    // The code 11 replaces only a success; any other status is returned unchanged.
    return data->status == 2 && zero_radius_start ? 11 : data->status;
}

namespace {

// A permanent rib B-curve over [0, 1] of the given vertices; null, with
// nothing left, when it is refused.
node* rib_curve(int degree, int n_vertices, const double* vertices, int n_knots, const double* knots,
                const int* mults, bool rational)
{
    B_CURVE_s* curve = nullptr;
    if (CNS_b_curve(&curve, degree, n_vertices, vertices, n_knots, knots, mults, true, 0, false, false, false, false,
                    false, rational, rational ? 4 : 3, false, 1, DS_permanent) != CNS_b_curve_made) {
        // As with surfaces, a node left by a refused creation is deleted before null is returned.
        if (curve != nullptr) GDS_delete_node(as_node(curve));
        return nullptr;
    }
    return as_node(curve);
}

}  // namespace

// Makes one rib from the points of one section, choosing the form by their number: 5 gives a
// rational quadratic and 12 a quintic, the counts `eval_vrb` returns. The vertex order, knots and
// weighting repeat those of `create_lsq_fit_vrb`, so any change there has to be made here too. Any
// other count is reported and gives null.
node* CNS_vrb_make_rib_geom(const vector* points, int n)
{
    for (int i = 1; i < n; ++i)
        if (within_linear(points[i], points[0])) return as_node(EUL_create_point(points[0], DS_permanent));
    if (n == 5) {
        const double w = points[4].x;
        const vector mid = w * points[3];
        const double vertices[12] = {points[0].x, points[0].y, points[0].z, 1.0, mid.x, mid.y, mid.z, w,
                                     points[1].x, points[1].y, points[1].z, 1.0};
        const double knots[2] = {0.0, 1.0};
        const int mults[2] = {3, 3};
        return rib_curve(2, 3, vertices, 2, knots, mults, true);
    }
    if (n == 12) {
        double vertices[24];
        for (int i = 0; i < 8; ++i) {
            vertices[3 * i] = points[i].x;
            vertices[3 * i + 1] = points[i].y;
            vertices[3 * i + 2] = points[i].z;
        }
        const double knots[3] = {0.0, 0.5, 1.0};
        const int mults[3] = {6, 2, 6};
        return rib_curve(5, 8, vertices, 3, knots, mults, false);
    }
    report_mild("CNS_vrb_make_rib_geom", "UNKNOWN RIB DATA - HAS create_lsq_fit_vrb BEEN CHANGED?!");
    return nullptr;
}
