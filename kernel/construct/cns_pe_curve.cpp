// PE curves: the makers of every kind, `gen_pe_curve` which checks a new or
// received curve and derives its data (approximation, global and parameter
// scales, parameter properties), the regeneration that receive and rollback
// run, and the approximation of a PE curve by a tree of cubic Bezier
// segments over [0, 1].
//
// The approximation runs in passes over the tree (`QCU_all_segs_do`). A leaf
// not yet verified carries a negative `t_length`; it is accepted when its
// control polygon does not fold and the curve at seven sample points lies
// within 1/curvature of it, and is otherwise split at its middle into a
// super segment over two new leaves. At most twelve passes may split; the
// thirteenth runs forced and accepts every unverified leaf.
//
// Invariants:
// - Data read from a file is checked before it is used: the lengths of the
//   internal real and integer arrays, the base geometry's node type, and the
//   room in the external data for the evaluator handle; damaged data gives
//   result 7, never a read past an array.
// - Makers build temporary nodes; the curve and all it owns become permanent
//   only after generation succeeded, for permanence 2. A failed generation of
//   a temporary curve frees every temporary made since its mark.
// - A permanent node is logged before its first change; regeneration logs the
//   curve before it resets the scales.
// - A pass never reads a node a callback replaced: the replaced leaves are
//   freed after the walk. Leaves accepted once are never revisited.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/solve/sol.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Both strings are handed to each ERR_report in this file, followed by the name of the reporting
// function.
constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_PE_CURVE";

// The scales of a PE curve before they are computed.
constexpr double unset_scale = -1e37;
// Passes that may split; the next one is forced.
constexpr int splitting_passes = 12;

node* as_node(void* p) { return static_cast<node*>(p); }
// Null maps to NULLP_nt, so callers can compare or switch on a missing node like any other type.
int type_of(const void* n) { return n == nullptr ? NULLP_nt : DS_node_type(n); }
bool is_surface(const node* n) { return n != nullptr && DS_type_in_class(DS_node_type(n), SURFACE_cl); }

vector point_of(const double* p) { return {p[0], p[1], p[2]}; }

void put(double* out, vector p)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// A null array counts as zero entries, so a test such as `reals >= 6` also rejects an absent array
// without a null check of its own.
int count_of(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

// Whether an evaluation asked for first derivatives gave them: status 1 is
// the point alone (an internal curve over a surface whose derivatives are
// incomplete there) and 4 nothing, so neither has a tangent to build on.
bool gave_first_derivatives(int status) { return status != 1 && status != 4; }

// Yields the base geometry from slot 0, or null when the curve was made with no slots, as
// CNS_ext_pe_curve does. The length is tested first because slot 0 does not exist in such a node.
node* internal_geometry(const PE_CURVE_s* curve)
{
    return DS_variable_length(curve) < 1 ? nullptr : curve->internal_geom[0];
}

// Whether an internal curve's data holds what its kind reads: the real and
// integer counts and the node type of the base. Kinds generation does not
// know pass here (they give result 1 later).
bool internal_data_sound(const PE_CURVE_s* curve)
{
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(curve->data);
    const int reals = count_of(data->real_array);
    const int ints = count_of(data->int_array);
    const node* base = internal_geometry(curve);
    switch (data->geom_type) {
    case 1:
    case 4: {
        if (!is_surface(base) || ints < 1) return false;
        const int type = DS_node_type(base);
        // Three reals are the fixed parameter plus the low and high of the range it runs over, as
        // CNS_pe_parameter_line stores them. A line on a PE surface stores the parameter alone, so
        // one is enough there.
        const int wanted = (data->geom_type == 4 || type == BLENDED_EDGE_nt || type == OFFSET_SURF_nt) ? 3 : 1;
        return reals >= wanted;
    }
    // The six reals are the point and the unit direction written by CNS_pe_projected_curve.
    case 2: return reals >= 6 && type_of(base) == PE_CURVE_nt;
    // The two reals are the low and high of the piece in the base curve's parameter.
    case 3: return reals >= 2 && type_of(base) == PE_CURVE_nt;
    case 5: return type_of(base) == PCURVE_nt;
    // The six reals are laid out by CNS_pe_trimmed_curve: low, high, sense, two seam values and
    // the length.
    case 6: return reals >= 6 && type_of(base) == PE_CURVE_nt;
    default: return true;
    }
}

// The approximation context of one run.
struct curve_approx_context {
    // Starts true so that the first pass runs. Each pass clears it, and a leaf that splits sets it
    // again, so the loop ends after the first pass that split nothing.
    bool split = true;
    int pass = 0;
    bool force = false;
    // Once set, it stays set for the rest of the run and makes CNS_pe_approx_segment ask for a
    // curvature estimate from the control polygon, which then stands in for the curvature computed
    // from second derivatives.
    bool no_second_derivatives = false;
    bool failed = false;
    PE_CURVE_s* curve = nullptr;
    // The super segment the walk met last, used to hang a replacement where the split leaf was.
    // Null means none was met yet in this pass, and the leaf is then the root itself.
    SUPER_SEGMENT_s* last_super = nullptr;
    // Changes when the first leaf splits, so the tree must be read from here after a pass and not
    // from the segment first made.
    node* root = nullptr;
    double tolerance = 0.0;
    // Leaves replaced during the pass, freed when the walk is over.
    std::vector<node*> retired;
};

// The point of a cubic Bezier segment at s.
vector bezier_point(const double* v, double s)
{
    // `v` holds four points of three coordinates each. At s = 0.5 the weights are 1/8, 3/8, 3/8
    // and 1/8, which add up to 1.
    const double r = 1.0 - s;
    const double b0 = r * r * r, b1 = 3.0 * s * r * r, b2 = 3.0 * s * s * r, b3 = s * s * s;
    return b0 * point_of(v) + b1 * point_of(v + 3) + b2 * point_of(v + 6) + b3 * point_of(v + 9);
}

// "ZEL/RADA_BAD_FG" with the key (all its characters) or "internal", and 1.
void mark_forced_curve(PE_CURVE_s* curve)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    node* self = as_node(curve);
    // Without the definition there is nothing to attach, and a curve that already carries the
    // attribute keeps its old values, so a second forced run changes nothing.
    if (definition == nullptr || ASS_find_attrib(self, definition) != nullptr) return;
    ATTRIBUTE_s* attribute = ASS_make_attrib(definition);
    if (attribute == nullptr) return;
    // If the attach is refused, the attribute belongs to no node and has to be deleted here.
    if (ASS_attach_attrib(self, attribute) != MOD_done) {
        ASS_delete_attrib(attribute);
        return;
    }
    if (type_of(curve->data) == EXT_PE_DATA_nt) {
        const KEY_s* key = reinterpret_cast<EXT_PE_DATA_s*>(curve->data)->key;
        if (key != nullptr && count_of(key) > 0) ASS_set_field(attribute, 0, count_of(key), key->string);
    } else {
        // The 8 is the number of characters in "internal" without the closing zero, matching the
        // key above, whose length is also given by count.
        ASS_set_field(attribute, 0, 8, "internal");
    }
    const int one = 1;
    ASS_set_field(attribute, 1, 1, &one);
}

// Initialises an external curve's evaluator and checks the curve at 0.25,
// 0.5 and 0.75; returns a result code.
int initialise_external_curve(PE_CURVE_s* curve, bool* no_second_derivatives)
{
    // Has to come before the samples below, because they evaluate the curve through this
    // evaluator. A code the mapping does not know arrives as -1 and is reported and turned into 7,
    // so -1 never leaves this function.
    const int result = CNS_init_pe_evaluator(reinterpret_cast<EXT_PE_DATA_s*>(curve->data), 1);
    if (result == -1) {
        ERR_report(module_name, file_label, "gen_pe_curve", ERR_severe, 0, "Unrecognised code from IPA");
        return 7;
    }
    if (result != 0) return result;

    node* self = as_node(curve);
    vector points[3];
    const double samples[3] = {0.25, 0.5, 0.75};
    // Each sample first asks for two derivatives. Status 2 still brings the point and tangent, so
    // it only raises the flag; statuses 1 and 4 bring no tangent and lead to a second try with
    // first derivatives alone. If that fails too, the curve is refused with 4.
    for (int k = 0; k < 3; ++k) {
        vector d[3];
        cvec c{};
        int answer = QCU_cvec_at_parm(&c, d, 2, samples[k], self);
        if (answer == 2) {
            ERR_report(module_name, file_label, "gen_pe_curve", ERR_warning, 0,
                       "Evaluator fails to return second derivatives");
            *no_second_derivatives = true;
        } else if (!gave_first_derivatives(answer)) {
            answer = QCU_cvec_at_parm(&c, d, 1, samples[k], self);
            if (!gave_first_derivatives(answer)) {
                ERR_report(module_name, file_label, "gen_pe_curve", ERR_mild_interface, 0,
                           "Evaluator fails to return firstderivatives & therefore unsuitable for modelling");
                return 4;
            }
            ERR_report(module_name, file_label, "gen_pe_curve", ERR_warning, 0,
                       "Evaluator fails to return second derivatives");
            *no_second_derivatives = true;
        }
        points[k] = d[0];
    }
    const double r2 = RES_linear_squared();
    // Neighbouring samples that coincide within the linear resolution mean the curve stands still
    // or returns on itself. The ends are not compared, so a closed curve passes: a circle run
    // evenly over [0, 1] has its samples at 90, 180 and 270 degrees, all well apart.
    const vector a = MAT_snap_small_components(points[0] - points[1]);
    const vector b = MAT_snap_small_components(points[1] - points[2]);
    if (dot(a, a) <= r2 || dot(b, b) <= r2) {
        ERR_report(module_name, file_label, "gen_pe_curve", ERR_mild_interface, 0,
                   "Cannot model with self-intersectingor degenerate (point) curves");
        return 5;
    }
    return 0;
}

// Gives the piece [low, high] of `whole` a copy of the whole's segment tree
// under `piece`, rescaled to [0, 1], and the whole's scales.
void adopt_piece(PE_CURVE_s* curve, const PE_CURVE_s* whole, node* piece, double low, double high)
{
    node* self = as_node(curve);
    // The copy takes the curve's own permanence, so a permanent curve does not end up owning a
    // temporary tree.
    node* copy = CNS_copy_segment_tree(piece, DS_node_permanence(self));
    // If the rescaling leaves this at NULL_DOUBLE, the parameter scale stays unset. Otherwise it
    // shrinks with the interval: a largest length of 8 for the piece [0.25, 0.5] becomes 8 * 0.25
    // = 2.
    double largest = NULL_DOUBLE;
    CNS_rescale_segment_tree(&largest, copy, low, high, 0.0, 1.0);
    DS_log_if_old(self);
    curve->approx = copy;
    // This scale comes from curvature, which a change of parameter does not alter, so it is taken
    // over as it is.
    curve->global_scale = whole->global_scale;
    // The copied lengths are per unit of the base's parameter; the piece's
    // runs over [low, high] of it.
    curve->parameter_scale = largest == NULL_DOUBLE ? unset_scale : largest * (high - low);
}

// Generation of the internal kinds that take their approximation from other
// geometry: parameter lines of PE surfaces (1) and pieces of PE curves (3).
int approximate_internal_curve(PE_CURVE_s* curve)
{
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(curve->data);
    // The kind is tested before the data, since internal_data_sound lets unknown kinds pass. An
    // unknown kind therefore gives 1, and a known kind with damaged data gives 7.
    if (data->geom_type < 1 || data->geom_type > 6) return 1;
    if (!internal_data_sound(curve)) return 7;
    node* base = internal_geometry(curve);
    const double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;
    // A kind 1 curve over a blended edge skips this branch and leaves below with 0 and no
    // approximation. gen_pe_curve then fits it by evaluating the curve.
    if (data->geom_type == 1 && DS_node_type(base) == PE_SURF_nt) {
        const bool along_u = QCU_pe_parm_line_direction(curve) != 1;
        if (!CNS_pe_parm_line_approx(curve, reinterpret_cast<PE_SURF_s*>(base), along_u, reals[0])) {
            ERR_report(module_name, file_label, "gen_pe_curve", ERR_warning, 0, "Failure to make const parm line");
            return 7;
        }
        return 0;
    }
    // Result 0 here means "nothing to take over", not "approximated": the caller looks at `approx`
    // and runs CNS_pe_curve_approx when it is still null.
    if (data->geom_type != 3) return 0;
    auto* whole = reinterpret_cast<PE_CURVE_s*>(base);
    const double low = reals[0], high = reals[1];
    // The piece has to be found in the tree of the whole curve. A whole without an approximation
    // gives a null piece and so ends in result 7.
    node* piece = whole->approx == nullptr ? nullptr : CNS_find_segment_of_interval(0.0, 1.0, whole->approx, low, high);
    // Written as a negation so that a NaN bound from damaged data is refused along with an empty
    // or reversed interval.
    if (piece == nullptr || !(high > low)) {
        ERR_report(module_name, file_label, "gen_pe_curve", ERR_warning, 0, "Failure to extract segment");
        return 7;
    }
    adopt_piece(curve, whole, piece, low, high);
    return 0;
}

// Makes a new curve's nodes permanent after a successful generation.
PE_CURVE_s* finish_maker(int* status, PE_CURVE_s* curve, int permanence)
{
    *status = gen_pe_curve(curve);
    // On failure the caller gets null and must read the reason from `status`.
    if (*status != 0) return nullptr;
    if (permanence == DS_permanent) GDS_make_permanent(as_node(curve));
    return curve;
}

// Shared by the makers of kinds 1, 2, 4, 5 and 6. The base goes into slot 0, where
// internal_geometry looks for it, and the counts passed must satisfy internal_data_sound or
// generation answers 7.
PE_CURVE_s* make_internal_curve(int* status, int geom_type, int real_count, const double* reals, int int_count,
                                const int* ints, node* base, char sense, int permanence)
{
    INT_PE_DATA_s* data = GDS_create_int_pe_data(geom_type, real_count, reals, int_count, ints, DS_temporary);
    node* geometry[1] = {base};
    PE_CURVE_s* curve = GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, 1, geometry, sense, DS_temporary);
    // The unset value lies below any real length or curvature, so the first accepted segment
    // replaces it when CNS_pe_approx_segment keeps the larger of the two.
    curve->global_scale = unset_scale;
    curve->parameter_scale = unset_scale;
    return finish_maker(status, curve, permanence);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pieces shared with PE surfaces and parameter lines
// ---------------------------------------------------------------------------

EXT_PE_DATA_s* CNS_new_ext_pe_data(int* status, int key_length, const char* key, int data_length, int int_count,
                                   const int* ints, int real_count, const double* reals)
{
    // The data length must be positive because the evaluator's handle goes into the first slot.
    // Integer and real counts may be zero. `status` is written only on refusal; on success the
    // caller's generation step sets it.
    if (data_length <= 0 || key_length <= 0 || key == nullptr || int_count < 0 || real_count < 0) {
        *status = 6;
        return nullptr;
    }
    return GDS_create_ext_pe_data(key, key_length, data_length, int_count, ints, real_count, reals, DS_temporary);
}

TRANSFORM_s* CNS_pe_transform_copy(TRANSFORM_s* transform)
{
    // Null is passed through, so a curve without a transform needs no special case in the caller.
    return transform == nullptr ? nullptr
                                : reinterpret_cast<TRANSFORM_s*>(GDS_plagiarize(as_node(transform), DS_temporary));
}

int CNS_init_pe_evaluator(EXT_PE_DATA_s* data, int kind)
{
    // The data and both arrays go to the evaluator through writable pointers, so all three are
    // logged before the call can change them.
    DS_log_if_old(as_node(data));
    if (data->real_array != nullptr) DS_log_if_old(as_node(data->real_array));
    if (data->int_array != nullptr) DS_log_if_old(as_node(data->int_array));
    // The frustrum stores the evaluator's handle in the first slot.
    int data_count = count_of(data);
    // Without a slot for the handle the evaluator would write past the node, so the call is not
    // made at all.
    if (data_count < 1) return 7;
    int key_length = count_of(data->key);
    int int_count = count_of(data->int_array);
    int real_count = count_of(data->real_array);
    const char* key = data->key == nullptr ? nullptr : data->key->string;
    int* ints = data->int_array == nullptr ? nullptr : data->int_array->values;
    double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;
    // Preset to a value outside the table below, so a call that leaves it untouched comes out as
    // -1, the unrecognised code.
    int status = -1;
    GDS_foreign_geometry_call(kind, key_length, key, int_count, ints, real_count, reals, data_count, data->data,
                              status);
    // Translates the evaluator's answers into this module's result codes: 1 becomes 7, 4 becomes
    // 1, 5 becomes 2, 6 becomes 3, 7 becomes 8 and 8 becomes 9. Values without a case, such as 2
    // or 3, become -1, which the caller has to handle itself.
    switch (status) {
    case 0: return 0;
    case 1: return 7;
    case 4: return 1;
    case 5: return 2;
    case 6: return 3;
    case 7: return 8;
    case 8: return 9;
    default: return -1;
    }
}

// Builds the cubic that matches point and derivative at both ends; index 0 is the point and 1 the
// derivative. A cubic Bezier's end derivative is three times its end leg, hence the thirds: a
// start at the origin with derivative (3, 0, 0) puts the second vertex at (1, 0, 0). The
// derivatives must be taken over a unit parameter interval.
void CNS_pe_hermite_segment(double vertices[12], const vector start[2], const vector end[2])
{
    put(vertices, start[0]);
    put(vertices + 3, start[0] + (1.0 / 3.0) * start[1]);
    put(vertices + 6, end[0] - (1.0 / 3.0) * end[1]);
    put(vertices + 9, end[0]);
}

// ---------------------------------------------------------------------------
// Makers
// ---------------------------------------------------------------------------

PE_CURVE_s* CNS_ext_pe_curve(int* status, int key_length, const char* key, int data_length, int int_count,
                             const int* ints, int real_count, const double* reals, TRANSFORM_s* transform,
                             int permanence)
{
    // The arguments are checked here first, so a refusal returns before the transform is copied or
    // a curve is made.
    EXT_PE_DATA_s* data =
        CNS_new_ext_pe_data(status, key_length, key, data_length, int_count, ints, real_count, reals);
    if (data == nullptr) return nullptr;
    TRANSFORM_s* tf = CNS_pe_transform_copy(transform);
    PE_CURVE_s* curve = GDS_create_pe_curve(as_node(data), 'E', tf, nullptr, 0, nullptr, '+', DS_temporary);
    curve->global_scale = unset_scale;
    curve->parameter_scale = unset_scale;
    return finish_maker(status, curve, permanence);
}

// Makes the curve on which one surface parameter is fixed; direction 0 fixes u, any other value
// fixes v. A PE surface needs only the fixed value, while blended edges and offset surfaces also
// store the range of the free parameter. The preset 7 is the answer for a surface type not
// handled.
node* CNS_pe_parameter_line(int* status, node* surface, int direction, double parameter, int permanence)
{
    *status = 7;
    const int flag = direction != 0 ? 1 : 0;
    switch (type_of(surface)) {
    case PE_SURF_nt: {
        const double reals[1] = {parameter};
        return as_node(make_internal_curve(status, 1, 1, reals, 1, &flag, surface, '+', permanence));
    }
    case BLENDED_EDGE_nt:
    case OFFSET_SURF_nt: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        // `own` is the interval of the fixed parameter and `range` that of the free one, so for
        // direction 0 they are u and v, and otherwise the reverse.
        const bool is_u = direction == 0;
        const interval own = is_u ? space.u : space.v;
        const int own_start = is_u ? space.u_start : space.v_start;
        const int own_end = is_u ? space.u_end : space.v_end;
        interval range = is_u ? space.v : space.u;
        const int range_start = is_u ? space.v_start : space.u_start;
        const int range_end = is_u ? space.v_end : space.u_end;
        // An end that is unbounded, by its code 2 or by a null bound, is cut to a finite value,
        // because the curve is later fitted over a finite interval. Each end is treated by itself,
        // so a half-infinite range keeps its finite end.
        if (range_start == 2 || range.low == NULL_DOUBLE) {
            range.low = -1720.0;
            ERR_report(module_name, file_label, "CNS_pe_parameter_line", ERR_warning, 0, "Infinite parameter range.");
        }
        if (range_end == 2 || range.high == NULL_DOUBLE) {
            range.high = 1720.0;
            ERR_report(module_name, file_label, "CNS_pe_parameter_line", ERR_warning, 0, "Infinite parameter range.");
        }
        // An end code of 0 is treated as periodic and the value is moved by one period: with own =
        // [0, 6] a parameter of -1 becomes 5. Just one period is added or taken away, so the
        // caller's value must lie within one period of the interval.
        const double period = own.high - own.low;
        if (own_start != 2 && own.low != NULL_DOUBLE && parameter < own.low) {
            if (own_start == 0)
                parameter += period;
            else
                ERR_report(module_name, file_label, "CNS_pe_parameter_line", ERR_mild_internal, 0,
                           "Parameter out of range (too low)");
        } else if (own_end != 2 && own.high != NULL_DOUBLE && parameter > own.high) {
            if (own_end == 0)
                parameter -= period;
            else
                ERR_report(module_name, file_label, "CNS_pe_parameter_line", ERR_mild_internal, 0,
                           "Parameter out of range (too high)");
        }
        const double reals[3] = {parameter, range.low, range.high};
        // Offset surfaces are stored as kind 4 and blended edges as kind 1. Both carry the three
        // reals that internal_data_sound asks of them.
        const int kind = type_of(surface) == OFFSET_SURF_nt ? 4 : 1;
        return as_node(make_internal_curve(status, kind, 3, reals, 1, &flag, surface, '+', permanence));
    }
    default:
        ERR_report(module_name, file_label, "CNS_pe_parameter_line", ERR_mild_interface, 0,
                   "Illegal surf for this op : $node", surface);
        return nullptr;
    }
}

// Makes the piece [low, high] of a PE curve. If the caller already has the matching tree node it
// is adopted at once and generation skips the search; with null, generation looks the interval up
// in the base's tree. The check that high exceeds low belongs to that search, so a caller passing
// a node must supply bounds that fit it.
PE_CURVE_s* CNS_pe_curve_segment(int* status, PE_CURVE_s* base, node* approx_piece, double low, double high,
                                 int permanence)
{
    const double reals[2] = {low, high};
    INT_PE_DATA_s* data = GDS_create_int_pe_data(3, 2, reals, 0, nullptr, DS_temporary);
    node* geometry[1] = {as_node(base)};
    PE_CURVE_s* curve =
        GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, 1, geometry, base->sense, DS_temporary);
    // Must precede adopt_piece, which puts the real scales in place of these.
    curve->global_scale = unset_scale;
    curve->parameter_scale = unset_scale;
    if (approx_piece != nullptr) adopt_piece(curve, base, approx_piece, low, high);
    return finish_maker(status, curve, permanence);
}

PE_CURVE_s* CNS_pe_projected_curve(int* status, PE_CURVE_s* curve, vector point, vector direction, int permanence)
{
    const double length = std::sqrt(dot(direction, direction));
    // A direction too short to normalise is refused before the division below; the negated test
    // catches NaN as well.
    if (!(length > RES_relative)) {
        *status = 7;
        return nullptr;
    }
    // The stored direction has length 1 whatever was passed: (0, 0, 2) is kept as (0, 0, 1).
    const vector unit = (1.0 / length) * direction;
    const double reals[6] = {point.x, point.y, point.z, unit.x, unit.y, unit.z};
    return make_internal_curve(status, 2, 6, reals, 0, nullptr, as_node(curve), '+', permanence);
}

PE_CURVE_s* CNS_pe_curve_of_pcurve(int* status, node* surface, int vertex_dimension, int order, int vertex_count,
                                   const double* vertices, const double* knots, bool periodic, bool bsp_parms,
                                   int permanence)
{
    BSPLINE_CURVE_s* bspline =
        GDS_create_bspline_curve(vertex_dimension, order, vertex_count, vertices, knots, periodic, DS_temporary);
    PCURVE_s* pcurve = GDS_create_pcurve(surface, bspline, bsp_parms, DS_temporary);
    // Asked for as temporary even when a permanent curve is wanted, because its base is still a
    // temporary node. After success the pcurve is made permanent first and then the curve that
    // refers to it.
    PE_CURVE_s* curve = make_internal_curve(status, 5, 0, nullptr, 0, nullptr, as_node(pcurve), '+', DS_temporary);
    if (curve != nullptr && permanence == DS_permanent) {
        GDS_make_permanent(as_node(pcurve));
        GDS_make_permanent(as_node(curve));
    }
    return curve;
}

PE_CURVE_s* CNS_pe_trimmed_curve(int* status, PE_CURVE_s* base, double low, double high, int permanence)
{
    const double s = base->sense == '+' ? 1.0 : -1.0;
    char end = 'B';
    // The properties are computed on demand if the base has none yet. If that fails, `end` keeps
    // 'B' and the base counts as open.
    if (base->props != nullptr || QCU_pe_param_props(base)) end = base->props->t_end;
    const bool closed = end == 'C' || end == 'D' || end == 'P';
    // On a closed base, bounds that run against the sense mean the trim crosses the point where
    // parameters 1 and 0 meet.
    const bool through_seam = (low > high && s > 0) || (low < high && s < 0);
    // The last real is the parameter length along the sense. Forward from 0.8 to 0.3 on a closed
    // base it is 1 - 0.8 + 0.3 = 0.5, with the seam values 0 and 1 filled in; reversed from 0.8 to
    // 0.3 no seam is crossed and it is 0.8 - 0.3 = 0.5.
    double reals[6] = {low, high, s, NULL_DOUBLE, NULL_DOUBLE, s > 0 ? high - low : low - high};
    if (closed && through_seam) {
        reals[3] = 0.0;
        reals[4] = 1.0;
        reals[5] = s > 0 ? 1.0 - low + high : 1.0 - high + low;
    }
    return make_internal_curve(status, 6, 6, reals, 0, nullptr, as_node(base), base->sense, permanence);
}

// Unlike the makers, this returns the curve even when generation failed, so the result must be
// judged by `status`.
PE_CURVE_s* CNS_generate_pe_curve(int* status, PE_CURVE_s* curve)
{
    *status = gen_pe_curve(curve);
    return curve;
}

// ---------------------------------------------------------------------------
// Generation and regeneration
// ---------------------------------------------------------------------------

int gen_pe_curve(PE_CURVE_s* curve)
{
    // First gets the approximation or evaluator ready according to the data type, then fits a tree
    // if there is still none, and last derives the parameter properties, which need the curve to
    // be evaluable. Result 0 means success. Only a temporary curve takes a mark here; for a
    // permanent one a failure clears nothing at this level.
    node* self = as_node(curve);
    const bool temporary = DS_node_permanence(self) != DS_permanent;
    node* mark = temporary ? DS_temp_mark() : nullptr;
    int result = 0;
    bool no_second_derivatives = false;
    switch (type_of(curve->data)) {
    case NULLP_nt: result = 7; break;  // a received curve without data
    case INT_PE_DATA_nt:
        // A tree already present, such as one adopted by CNS_pe_curve_segment, is kept and not
        // built again.
        if (curve->approx == nullptr) result = approximate_internal_curve(curve);
        break;
    case EXT_PE_DATA_nt: result = initialise_external_curve(curve, &no_second_derivatives); break;
    default: ERR_report(module_name, file_label, "gen_pe_curve", ERR_severe, 0, "Pe curve unrecognised type");
    }
    // Curves that came with a tree skipped the check in approximate_internal_curve, so their data
    // is checked here, before the properties below read it.
    if (result == 0 && type_of(curve->data) == INT_PE_DATA_nt && !internal_data_sound(curve)) result = 7;
    // The fitted tree consists of temporary nodes. For a permanent curve it is made permanent
    // straight away; for a temporary one finish_maker does that later along with the curve.
    if (result == 0 && curve->approx == nullptr) {
        if (!CNS_pe_curve_approx(curve, no_second_derivatives))
            result = 5;
        else if (!temporary)
            CNS_make_segment_tree_permanent(curve->approx);
    }
    // A curve that failed may have no evaluator to ask.
    if (result == 0 && !QCU_pe_param_props(curve))
        ERR_report(module_name, file_label, "gen_pe_curve", ERR_severe, 0, "PE curve properties fail: $=node", self);
    if (temporary && result != 0) DS_temp_clear(mark);
    return result;
}

PE_CURVE_s* CNS_regenerate_pe_curve(int* status, PE_CURVE_s* curve)
{
    *status = 0;
    DS_log_if_old(as_node(curve));
    // The fit only ever raises the scales, so old values would survive as false maxima if they
    // were not reset first.
    curve->global_scale = unset_scale;
    curve->parameter_scale = unset_scale;
    *status = gen_pe_curve(curve);
    // A curve that failed must not keep a tree from before, and the pointer is cleared so that
    // nothing walks freed segments. The curve is still returned; the failure shows only in
    // `status`.
    if (*status != 0 && curve->approx != nullptr) {
        DS_log_if_old(as_node(curve));
        CNS_free_segment_tree(curve->approx);
        curve->approx = nullptr;
    }
    return curve;
}

// Does no work: it reports the call as an error and names the function to use in its place.
int CNS_pe_offset_parm_line()
{
    ERR_report(module_name, file_label, "CNS_pe_offset_parm_line", ERR_severe, 0,
               "Function CNS_pe_offset_parm_line extinct : Use CNS_pe_parameter_line");
    return 0;
}

int CNS_bspline_from_sp()
{
    ERR_report(module_name, file_label, "CNS_bspline_from_sp", ERR_warning, 0, "This function is due to be retired.");
    return 0;
}

// Splits nothing; it reports the call and returns the constant 2, whereas the two functions above
// return 0.
int CNS_split_pe_sp_curve()
{
    ERR_report(module_name, file_label, "CNS_split_pe_sp_curve", ERR_warning, 0,
               "This function is due to be retired.");
    return 2;
}

// ---------------------------------------------------------------------------
// Approximation
// ---------------------------------------------------------------------------

bool CNS_pe_curve_approx(PE_CURVE_s* curve, bool no_second_derivatives)
{
    node* self = as_node(curve);
    // A mark of its own is needed because gen_pe_curve takes none for a permanent curve, and a
    // failed fit has to drop its half-built tree in that case too.
    node* mark = DS_temp_mark();
    curve_approx_context context;
    context.curve = curve;
    context.no_second_derivatives = no_second_derivatives;
    context.tolerance = RES_linear();

    vector start[2] = {null_vector, null_vector}, end[2] = {null_vector, null_vector};
    cvec c{};
    bool ok = gave_first_derivatives(QCU_cvec_at_parm(&c, start, 1, 0.0, self)) &&
              gave_first_derivatives(QCU_cvec_at_parm(&c, end, 1, 1.0, self));
    if (!ok) {
        ERR_report(module_name, file_label, "CNS_pe_curve_approx", ERR_mild_interface, 0,
                   "Evaluator error: Unable to obtain first derivatives at ends of curve");
    } else {
        double v[12];
        CNS_pe_hermite_segment(v, start, end);
        BASIC_SEGMENT_s* first = GDS_create_basic_segment(3, 4, v, DS_temporary);
        // Minus the width of the interval [0, 1]. The sign is what marks the leaf as unverified;
        // the halves made by a split get minus half the width in the same way.
        first->t_length = -1.0;
        context.root = as_node(first);
        while (ok && context.split) {
            context.split = false;
            ++context.pass;
            // Twelve splitting passes can bring a leaf down to a width of 1/4096. In the forced
            // pass a leaf is accepted unless the evaluator fails, so nothing splits and the loop
            // is sure to end.
            if (context.pass > splitting_passes) context.force = true;
            // Every walk starts again at the root, so a parent remembered from the last pass must
            // not be used to relink a leaf.
            context.last_super = nullptr;
            const int walked = QCU_all_segs_do(context.root, 4, 3, 0.0, 1.0, CNS_pe_approx_segment, &context);
            for (node* n : context.retired) DS_free(n);
            context.retired.clear();
            if (walked != 1) ok = false;
        }
    }
    if (ok) {
        // During the passes this field collected the largest curvature; here it turns into the
        // smallest radius, capped at ten_size: a curvature of 4 gives 0.25. A curvature below the
        // linear resolution counts as straight and gives ten_size. Because the field changes
        // meaning, it has to be reset before another fit.
        const double g = curve->global_scale;
        const double ten_size = RES_ten_size();
        DS_log_if_old(self);
        curve->global_scale = g >= RES_linear() ? std::min(1.0 / g, ten_size) : ten_size;
        curve->approx = context.root;
    } else {
        DS_temp_clear(mark);
        DS_log_if_old(self);
        curve->approx = nullptr;
    }
    // Comes after the clearing above, so that an attribute made here is not swept away by it.
    if (context.force) mark_forced_curve(curve);
    return curve->approx != nullptr;
}

// Called by the walk for the nodes of the tree. It verifies one unverified leaf and either accepts
// it, storing its length, box and hull, or replaces it by a super segment over two halves, to be
// verified in the next pass. It returns 1 to go on and 0 once the evaluator has failed, which
// CNS_pe_curve_approx treats as a failed fit.
int CNS_pe_approx_segment(node* segment, double t0, double t1, int order, int dimension, void* context_data)
{
    auto& context = *static_cast<curve_approx_context*>(context_data);
    if (type_of(segment) == SUPER_SEGMENT_nt) {
        context.last_super = reinterpret_cast<SUPER_SEGMENT_s*>(segment);
        return 1;
    }
    if (type_of(segment) != BASIC_SEGMENT_nt) return 1;
    auto* basic = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    // Passes over leaves accepted earlier, and over a leaf with too few values for the vertices
    // read below.
    if (!(basic->t_length < 0.0) || DS_variable_length(basic) < order * dimension) return 1;
    const double* v = basic->bezier_vertices;
    // Stands as the curvature unless the polygon check puts a better estimate in. It matters only
    // without second derivatives; the leaf where their loss is first noticed still has this large
    // value, so its allowed distance is as small as 1/ten_size.
    double estimate = RES_ten_size();
    const bool smooth = context.force || CNS_bezier_polygon_smooth(&estimate, v, dimension,
                                                                   context.no_second_derivatives, context.tolerance);
    DS_log_if_old(segment);
    // The sign change takes the leaf out of the unverified state; if it is accepted, the real
    // length replaces the value below.
    basic->t_length = -basic->t_length;
    double max_distance = 0.0, max_curvature = 0.0, max_derivative_squared = 0.0;
    bool accepted = false;
    // A leaf whose polygon failed is split without sampling, which saves up to seven curve
    // evaluations.
    if (smooth)
        accepted = check_distance(&context.failed, &max_distance, &max_curvature, &max_derivative_squared,
                                  &context.no_second_derivatives, v, estimate, t0, t1, context.curve, context.force,
                                  context.tolerance);
    // Leaves before the tree is touched, since a leaf that could not be sampled can be neither
    // accepted nor split.
    if (context.failed) return 0;

    PE_CURVE_s* curve = context.curve;
    if (accepted) {
        // From here on `t_length` holds the greatest derivative length found at the samples, and
        // the curve's parameter scale is the maximum of these over its leaves.
        const double length = std::sqrt(max_derivative_squared);
        basic->t_length = length;
        DS_log_if_old(as_node(curve));
        if (length > curve->parameter_scale) curve->parameter_scale = length;
        if (max_curvature > curve->global_scale) curve->global_scale = max_curvature;
        box b{};
        // A Bezier segment lies within the box of its control vertices. Widening by the largest
        // sampled distance allows for the gap to the true curve: [0, 2] with a distance of 0.01
        // becomes [-0.01, 2.01].
        SOL_vertices_box(&b, 4, 3, v);
        b.x = {b.x.low - max_distance, b.x.high + max_distance};
        b.y = {b.y.low - max_distance, b.y.high + max_distance};
        b.z = {b.z.low - max_distance, b.z.high + max_distance};
        basic->segment_box = b;
        basic->hull = SOL_pe_hull(4, 3, v, max_distance, DS_temporary);
        if (basic->hull != nullptr) DS_reincarnate(basic->hull, 2, segment);
        return 1;
    }

    // Split at the middle with the curve's point and tangent there.
    const double mid = 0.5 * (t0 + t1);
    // A half has width (t1 - t0) / 2, and a Bezier end leg is a third of derivative times width,
    // which makes one sixth: for [0, 1] the leg is 1/6 of the tangent.
    const double h = (t1 - t0) / 6.0;
    vector d[2] = {null_vector, null_vector};
    cvec c{};
    // A failure is only noted here. The halves are still built and linked, and the return at the
    // end stops the walk.
    if (!gave_first_derivatives(QCU_cvec_at_parm(&c, d, 1, mid, as_node(curve)))) context.failed = true;
    const vector p0 = point_of(v), p1 = point_of(v + 3), p2 = point_of(v + 6), p3 = point_of(v + 9);
    double lower[12], upper[12];
    put(lower, p0);
    // Halving the old end leg keeps the tangent at the old end right for an interval half as wide,
    // so the curve need be evaluated only at the middle.
    put(lower + 3, 0.5 * (p0 + p1));
    put(lower + 6, d[0] - h * d[1]);
    put(lower + 9, d[0]);
    put(upper, d[0]);
    put(upper + 3, d[0] + h * d[1]);
    put(upper + 6, 0.5 * (p2 + p3));
    put(upper + 9, p3);
    BASIC_SEGMENT_s* first = GDS_create_basic_segment(3, 4, lower, DS_temporary);
    BASIC_SEGMENT_s* last = GDS_create_basic_segment(3, 4, upper, DS_temporary);
    // Negative, so the next pass verifies both halves. They are equally wide, so one expression
    // serves both: on [0.5, 1] it is 0.5 - 0.75 = -0.25.
    first->t_length = t0 - mid;
    last->t_length = t0 - mid;
    SUPER_SEGMENT_s* super = GDS_create_super_segment(as_node(first), as_node(last), mid, DS_temporary);
    // Puts the super segment where the leaf was: as the root if no super segment has been met,
    // otherwise in whichever side of the last one held the leaf.
    if (context.last_super == nullptr)
        context.root = as_node(super);
    else if (context.last_super->first == segment)
        context.last_super->first = as_node(super);
    else
        context.last_super->last = as_node(super);
    context.split = true;
    context.retired.push_back(segment);
    if (basic->hull != nullptr) {
        context.retired.push_back(as_node(basic->hull));
        basic->hull = nullptr;
    }
    return context.failed ? 0 : 1;
}

// Tests the angle between each two of the three legs of the control polygon by squared cosines, so
// no root is needed. Legs 80 degrees apart have a squared cosine of about 0.03 and fail; at 60
// degrees it is 0.25 and they pass. The estimate is written only when asked for and when the
// polygon passes, so the caller must preset it.
bool CNS_bezier_polygon_smooth(double* curvature_estimate, const double* segment, int dimension, bool want_estimate,
                               double tolerance)
{
    vector p[4];
    for (int k = 0; k < 4; ++k) {
        const double* q = segment + static_cast<std::ptrdiff_t>(k) * dimension;
        p[k] = point_of(q);
        // With more than three values per vertex the fourth is a weight, and the point is divided
        // by it before legs are formed.
        if (dimension > 3) p[k] = (1.0 / q[3]) * p[k];
    }
    const vector legs[3] = {p[1] - p[0], p[2] - p[1], p[3] - p[2]};
    const double squared[3] = {dot(legs[0], legs[0]), dot(legs[1], legs[1]), dot(legs[2], legs[2])};
    // cos^2 of 72 degrees: a pair of legs between about 72 and 108 degrees
    // apart fails.
    constexpr double cos_squared_72 = 0.0954915;
    const int pairs[3][2] = {{0, 2}, {0, 1}, {2, 1}};
    for (const auto& pair : pairs) {
        const int a = pair[0], b = pair[1];
        const double ab = dot(legs[a], legs[b]);
        // The equality matters: a leg of zero length makes both sides 0, so a polygon with
        // coinciding vertices fails and the leaf is split.
        if (squared[a] * squared[b] * cos_squared_72 >= ab * ab) return false;
    }
    if (want_estimate) *curvature_estimate = CNS_bezier_polygon_curvature(legs, squared, tolerance);
    return true;
}

// Estimates curvature as turn over length. The gap between the unit directions of two legs,
// squared, is 2(1 - cos), and it is divided by each squared leg length. Two legs of length 1 with
// a turn of 60 degrees give 1; of length 2 they give 0.5.
double CNS_bezier_polygon_curvature(const vector legs[3], const double squared_lengths[3], double tolerance)
{
    const double t2 = tolerance * tolerance;
    // A leg no longer than the tolerance has no dependable direction and would make the divisions
    // below blow up, so the largest curvature is reported instead.
    if (t2 >= squared_lengths[0] || t2 >= squared_lengths[1] || t2 >= squared_lengths[2]) return RES_ten_size();
    const double l0 = std::sqrt(squared_lengths[0]), l1 = std::sqrt(squared_lengths[1]),
                 l2 = std::sqrt(squared_lengths[2]);
    const double c01 = dot(legs[0], legs[1]) / (l0 * l1);
    const double c12 = dot(legs[1], legs[2]) / (l1 * l2);
    const double candidates[4] = {2.0 * (1.0 - c01) / squared_lengths[0], 2.0 * (1.0 - c01) / squared_lengths[1],
                                  2.0 * (1.0 - c12) / squared_lengths[1], 2.0 * (1.0 - c12) / squared_lengths[2]};
    // The smallest candidate is used. Clamping at zero guards the root against a cosine that
    // rounding has pushed just above 1.
    return std::sqrt(std::max(0.0, *std::min_element(candidates, candidates + 4)));
}

bool check_distance(bool* failed, double* max_distance, double* max_curvature, double* max_derivative_squared,
                    bool* no_second_derivatives, const double* segment, double curvature_estimate, double t0,
                    double t1, PE_CURVE_s* curve, bool force, double tolerance)
{
    *max_distance = 0.0;
    *max_curvature = 0.0;
    *max_derivative_squared = 0.0;
    // Local to one leaf: each leaf tries for second derivatives again, even if an earlier one had
    // to do without.
    bool second = true;
    node* self = as_node(curve);
    const double t2 = tolerance * tolerance;
    // The fractions (5k mod 9) / 8 for k = 1 to 9, without 0 and 1.
    const double fractions[7] = {5.0 / 8, 1.0 / 8, 6.0 / 8, 2.0 / 8, 7.0 / 8, 3.0 / 8, 4.0 / 8};
    // The scattered order spreads the first samples over the leaf, so a bad one tends to be
    // rejected early. The ends are left out because the segment takes its end points from the
    // curve itself.
    for (double s : fractions) {
        const vector b = bezier_point(segment, s);
        // Maps the fraction into the leaf's interval: s = 5/8 on [0.5, 1] gives 0.8125.
        const double t = t0 + s * (t1 - t0);
        vector d[3] = {null_vector, null_vector, null_vector};
        cvec c{};
        if (second) {
            const int answer = QCU_cvec_at_parm(&c, d, 2, t, self);
            if (answer == 2) {
                *no_second_derivatives = true;
                // Status 2 already delivered the point and first derivative, so this sample goes
                // on without another evaluation.
                second = false;
            } else if (!gave_first_derivatives(answer)) {
                *no_second_derivatives = true;
                second = false;
                if (!gave_first_derivatives(QCU_cvec_at_parm(&c, d, 1, t, self))) {
                    *failed = true;
                    ERR_report(module_name, file_label, "check_distance", ERR_mild_interface, 0,
                               "Curve evaluator fails to return first derivatives");
                    return false;
                }
            }
        } else if (!gave_first_derivatives(QCU_cvec_at_parm(&c, d, 1, t, self))) {
            *failed = true;
            ERR_report(module_name, file_label, "check_distance", ERR_mild_interface, 0,
                       "Curve evaluator fails to return first derivatives");
            return false;
        }
        const double speed2 = dot(d[1], d[1]);
        double kappa = curvature_estimate;
        if (second) {
            // The curvature formula divides by powers of the squared speed. Where the curve almost
            // stands still, the leaf is accepted with the maxima gathered from the samples before
            // this one.
            if (speed2 < t2) return true;
            // The part of the second derivative across the tangent, over the squared speed. A
            // circle of radius 2 run at unit angular rate has a second derivative of length 2 and
            // a squared speed of 4, giving 0.5.
            const vector k = (1.0 / speed2) * d[2] - (dot(d[1], d[2]) / (speed2 * speed2)) * d[1];
            kappa = std::sqrt(dot(k, k));
        }
        const vector gap = b - d[0];
        // Measured between points at the same parameter, not to the nearest point, so a segment of
        // the right shape that runs at a different pace also shows a distance.
        const double distance = std::sqrt(dot(gap, gap));
        // The allowed distance is the radius of curvature: at a curvature of 100 it is 0.01. A
        // forced run skips the rejection but still gathers the maxima, so the box of a poor leaf
        // is widened by its full sampled distance.
        if (!force && kappa * distance > 1.0) return false;
        *max_curvature = std::max(*max_curvature, kappa);
        *max_derivative_squared = std::max(*max_derivative_squared, speed2);
        *max_distance = std::max(*max_distance, distance);
    }
    return true;
}
