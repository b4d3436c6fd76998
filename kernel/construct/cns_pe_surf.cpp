// PE surfaces: the makers, `CNS_gen_pe_surf` which checks a new or received
// surface and derives its data (patch tree, minimum radii of curvature,
// parameter scales, parameter properties), the regeneration that receive
// and rollback run, the approximation of a PE surface by a tree of bicubic
// Bezier patches over [0, 1]^2, and the utilities on patch trees.
//
// The approximation runs in passes over the tree (`QSU_all_patches_do`). A
// leaf not yet verified carries a negative `u_length`; it is accepted when
// the border polygons of its control net do not fold and the surface at 21
// sample points lies within 0.5/curvature of it, and is otherwise split in
// two along u or v. At most twelve passes may split; the thirteenth runs
// forced. The run's evaluations go through `svec_at_parms`, whose failure is
// the exception 183 that ends the run without an approximation.
//
// Invariants:
// - Data read from a file is checked before it is used: the internal real
//   array's length, the base's node type and the room for the evaluator
//   handle; damaged data gives result 7.
// - Makers build temporary nodes, made permanent only after success for
//   permanence 2; a failed generation of a temporary surface frees every
//   temporary since its mark, and a failed run of the approximation every
//   temporary since the run's mark.
// - A permanent node is logged before its first change.
// - A pass never reads a node a callback replaced: replaced leaves are
//   freed after the walk.
// - Tree walks stop at `QSU_patch_tree_depth_limit` levels or at a node met
//   twice: the corrupt-file failure (class 8, code 164), raised before any
//   change.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/solve/sol.h"
#include "frustrum/fru.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_PE_SURF";

// A large negative start lets the std::max updates in CNS_pe_surf_approx_patch take the first
// accepted leaf's value, whatever it is. Zero would serve less well, since a slot no leaf had
// touched could not be told from a real value.
constexpr double unset_scale = -1e37;
// Once this many passes have run, the next sets `force`, under which the polygon test is skipped
// and CNS_pe_patch_check has no failing return left, so the loop in CNS_pe_surf_approx comes to an
// end. A leaf halved twelve times in turn along u and v is 1/64 wide in both directions.
constexpr int splitting_passes = 12;
// The exception of a failed evaluation inside the approximation.
constexpr int evaluation_failed_code = 183;

node* as_node(void* p) { return static_cast<node*>(p); }
// A null pointer reads as type NULLP_nt, so callers can compare types without a separate null
// test.
int type_of(const void* n) { return n == nullptr ? NULLP_nt : DS_node_type(n); }
bool is_surface(const node* n) { return n != nullptr && DS_type_in_class(DS_node_type(n), SURFACE_cl); }
int count_of(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

// The slot array may have no entries, as in a surface made without a base, so its length is tested
// before the first slot is read.
node* internal_geometry(const PE_SURF_s* surface)
{
    return DS_variable_length(surface) < 1 ? nullptr : surface->internal_geom[0];
}

SUPER_PATCH_s* as_super(node* n) { return reinterpret_cast<SUPER_PATCH_s*>(n); }
BASIC_PATCH_s* as_basic(node* n) { return reinterpret_cast<BASIC_PATCH_s*>(n); }

// A child slot that is null or holds some other type of node ends a walk there as if it were
// empty.
node* patch_or_null(node* n)
{
    return type_of(n) == SUPER_PATCH_nt || type_of(n) == BASIC_PATCH_nt ? n : nullptr;
}

// A bicubic net is 4 x 4 control points of 3 coordinates, 48 reals. Code that reads the net of a
// leaf from a received tree tests this first.
bool holds_net(const BASIC_PATCH_s* patch) { return DS_variable_length(patch) >= 48; }

vector point_of(const double* p) { return {p[0], p[1], p[2]}; }

box widened(box b, double w)
{
    b.x = {b.x.low - w, b.x.high + w};
    b.y = {b.y.low - w, b.y.high + w};
    b.z = {b.z.low - w, b.z.high + w};
    return b;
}

// A null box is accepted so that split_basic can serve callers that collect no corner points. A
// null x interval marks a box still empty, and the first point then replaces it, since uniting
// with a null box would bring its null bounds in.
void grow(box* b, vector p)
{
    if (b == nullptr) return;
    const box point{{p.x, p.x}, {p.y, p.y}, {p.z, p.z}};
    if (interval_is_null(b->x))
        *b = point;
    else
        MAT_box_unite(*b, point);
}

// The nodes of a patch tree, each parent before its children.
struct patch_nodes {
    std::vector<node*> nodes;
    std::unordered_set<node*> seen;

    // The list is built by recursion, the node itself before its two children. The depth limit
    // stops a chain that is too long, and the `seen` set stops a node reachable by two paths,
    // which CNS_free_patch_tree would otherwise free twice. Callers finish this walk before they
    // change or free a node.
    void gather(node* n, int depth, const char* routine)
    {
        n = patch_or_null(n);
        if (n == nullptr) return;
        if (depth > QSU_patch_tree_depth_limit) MOD__report_cycle(routine, "patch tree too deep");
        if (!seen.insert(n).second) MOD__report_cycle(routine, "patch tree reaches a node twice");
        nodes.push_back(n);
        if (type_of(n) == SUPER_PATCH_nt) {
            gather(as_super(n)->first, depth + 1, routine);
            gather(as_super(n)->last, depth + 1, routine);
        }
    }
};

patch_nodes nodes_of(node* root, const char* routine)
{
    patch_nodes t;
    t.gather(root, 0, routine);
    return t;
}

// Copies a tree from the root down and points the copied parents at the copied children. `copies`
// maps hulls already copied, so that leaves sharing a hull in the source share one hull in the
// copy too. The recursion has no check on depth or repeated nodes, so the tree must have passed
// nodes_of first.
struct patch_copier {
    int permanence;
    std::unordered_map<node*, node*> copies;

    node* copy(node* n)
    {
        n = patch_or_null(n);
        if (n == nullptr) return nullptr;
        node* c = DS_copy_node(n, permanence);
        if (type_of(n) == SUPER_PATCH_nt) {
            // Until both assignments below are done, the fresh copy's child fields cannot be
            // relied on to lead to the new tree, so both halves are copied and then stored.
            node* first = copy(as_super(n)->first);
            node* last = copy(as_super(n)->last);
            as_super(c)->first = first;
            as_super(c)->last = last;
        } else {
            node* hull = as_node(as_basic(n)->hull);
            node* hull_copy = nullptr;
            // A hull field that does not hold a HULL_nt node becomes null in the copy. The emplace
            // below does nothing when the hull is already in the map.
            if (type_of(hull) == HULL_nt) {
                auto found = copies.find(hull);
                hull_copy = found != copies.end() ? found->second : DS_copy_node(hull, permanence);
                copies.emplace(hull, hull_copy);
            }
            as_basic(c)->hull = reinterpret_cast<HULL_s*>(hull_copy);
        }
        return c;
    }
};

// The approximation context of one run.
struct surf_approx_context {
    // Starts true so that the first pass runs. The loop clears it before a walk and the callback
    // sets it again when it splits a leaf, so a pass without a split is the last.
    bool split = true;
    int pass = 0;
    bool force = false;
    PE_SURF_s* surface = nullptr;
    // The super patch the walk reported most recently, null at the start of a pass. put_in_place
    // treats it as the parent of the leaf in hand, and the choice of the next split direction
    // reads it too.
    SUPER_PATCH_s* last_super = nullptr;
    node* root = nullptr;
    // Box of the surface points at patch corners: the four corners of the unit square, then two
    // points more for a split. The quality check compares the surface's whole box with it.
    box corner_box = null_box;
    // Leaves replaced during the current pass. They are kept until the walk has returned, because
    // the walk may still hold pointers to them.
    std::vector<node*> retired;
};

// Hermite data (S, Su, Sv, Suv) of the surface at (u, v).
void corner_data(vector out[4], node* surface, double u, double v)
{
    svec s{};
    // Orders 1 and 1 with a rectangular layout fill the four vectors that CNS_hermite_patch reads
    // by group number. No status is tested here because svec_at_parms raises an exception when the
    // evaluation fails.
    svec_at_parms(&s, out, 1, 1, u, v, surface, false);
}

// Initialises an external surface's evaluator and evaluates it at the low
// corner of its parameter box; returns a result code.
int initialise_external_surface(PE_SURF_s* surface)
{
    auto* data = reinterpret_cast<EXT_PE_DATA_s*>(surface->data);
    const int result = CNS_init_pe_evaluator(data, 2);
    if (result == -1) {
        ERR_report(module_name, file_label, "CNS_gen_pe_surf", ERR_severe, 0, "Unknown code from IPA");
        return 7;
    }
    if (result != 0) return result;
    // Either parameter array may be absent, and the evaluator then gets a null pointer for it.
    int* ints = data->int_array == nullptr ? nullptr : data->int_array->values;
    double* reals = data->real_array == nullptr ? nullptr : data->real_array->values;

    const auto* cell = reinterpret_cast<const FRU_evaluator_cell*>(data->data);
    double intervals[4] = {0.0, 1.0, 0.0, 1.0};
    int flags[2] = {0, 0};
    int range_status = -1;
    FRU_surface_params(ints, reals, cell, intervals, flags, &range_status);
    // The trial point is the low corner of the range the evaluator reports. When it reports that
    // it has no range the point stays at (0, 0), and other answers fail with result 1.
    double u = 0.0, v = 0.0;
    if (range_status == FRU_geom_ok) {
        u = intervals[0];
        v = intervals[2];
    } else if (range_status != FRU_geom_no_range) {
        return 1;
    }
    // With derivative orders of 0 just the position is asked for, which is why an answer of
    // missing derivatives passes as well.
    int n_u = 0, n_v = 0, layout = FRU_layout_rectangular, answer = -1;
    double point[3] = {0.0, 0.0, 0.0};
    FRU_evaluate_surface(ints, reals, cell, &u, &v, &n_u, &n_v, &layout, point, &answer);
    return answer == FRU_geom_ok || answer == FRU_geom_derivatives_missing ? 0 : 1;
}

// Gives the region [r[0], r[1]] x [r[2], r[3]] of `whole` a copy of the
// whole's patch tree under `piece`, rescaled to [0, 1]^2, and the whole's
// radii and scales.
void adopt_piece(PE_SURF_s* surface, const PE_SURF_s* whole, node* piece, const double r[4])
{
    node* self = as_node(surface);
    // The copy takes the surface's own permanence, so a permanent surface does not come to point
    // at a temporary tree. The base's tree is left as it was.
    node* copy = CNS_copy_patch_tree(piece, DS_node_permanence(self));
    // These stay NULL_DOUBLE when no node of the piece carries a length, and the matching scale is
    // then left unset.
    double max_u = NULL_DOUBLE, max_v = NULL_DOUBLE;
    CNS_rescale_patch_tree(&max_u, &max_v, copy, r[0], r[1], 0.0, 1.0, r[2], r[3], 0.0, 1.0);
    DS_log_if_old(self);
    surface->approx = copy;
    surface->min_radii_curvature[0] = whole->min_radii_curvature[0];
    surface->min_radii_curvature[1] = whole->min_radii_curvature[1];
    // The copied lengths are per unit of the base's parameters.
    surface->u_parameter_scale = max_u == NULL_DOUBLE ? unset_scale : max_u * (r[1] - r[0]);
    surface->v_parameter_scale = max_v == NULL_DOUBLE ? unset_scale : max_v * (r[3] - r[2]);
}

// A region of a PE surface takes its patch tree from the base's.
int extract_region(PE_SURF_s* surface)
{
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(surface->data);
    node* base = internal_geometry(surface);
    // Four reals are needed for the bounds u_low, u_high, v_low, v_high, and the base must itself
    // be a PE surface, because its `approx` is read next.
    if (count_of(data->real_array) < 4 || type_of(base) != PE_SURF_nt) return 7;
    const double* r = data->real_array->values;
    auto* whole = reinterpret_cast<PE_SURF_s*>(base);
    // Written as negated comparisons so that bounds that are not numbers are refused along with
    // empty and reversed ranges. The region must coincide with the box of one node of the base's
    // tree; bounds that straddle a split find no piece and give result 7.
    node* piece = whole->approx == nullptr || !(r[1] > r[0]) || !(r[3] > r[2])
                      ? nullptr
                      : CNS_find_patch_of_box(0.0, 1.0, 0.0, 1.0, whole->approx, r[0], r[1], r[2], r[3]);
    if (piece == nullptr) {
        ERR_report(module_name, file_label, "CNS_gen_pe_surf", ERR_warning, 0, "Failure to extract patch");
        return 7;
    }
    adopt_piece(surface, whole, piece, r);
    return 0;
}

PE_SURF_s* finish_maker(int* status, PE_SURF_s* surface, int permanence)
{
    *status = CNS_gen_pe_surf(surface);
    // The null return hides the surface from the caller, who learns the reason from `status`.
    if (*status != 0) return nullptr;
    if (permanence == DS_permanent) GDS_make_permanent(as_node(surface));
    return surface;
}

// Makes a temporary surface that has no tree yet and whose radii and scales are unset, the state
// the approximation needs to start from. A null base gives a slot array of length 0, which
// internal_geometry reads as having no base.
PE_SURF_s* new_surface(node* data, char type, TRANSFORM_s* tf, node* base, char sense)
{
    node* geometry[1] = {base};
    PE_SURF_s* surface =
        GDS_create_pe_surf(data, type, tf, nullptr, base == nullptr ? 0 : 1, geometry, sense, DS_temporary);
    surface->min_radii_curvature[0] = unset_scale;
    surface->min_radii_curvature[1] = unset_scale;
    surface->u_parameter_scale = unset_scale;
    surface->v_parameter_scale = unset_scale;
    return surface;
}

// Replaces `old` by `replacement` where the walk found it.
void put_in_place(surf_approx_context& context, node* old, node* replacement)
{
    // With no super patch met yet in this pass, `old` is the root itself. Otherwise last_super
    // must be the parent of `old`: a node that is not its first child is taken to be its last,
    // without a further test.
    if (context.last_super == nullptr)
        context.root = replacement;
    else if (context.last_super->first == old)
        context.last_super->first = replacement;
    else
        context.last_super->last = replacement;
}

// Turns a curvature into a radius no larger than RES_ten_size. Curvatures below the linear
// resolution, zero and the unset value among them, give the cap instead of a division by nearly
// nothing. A curvature of 4 gives 0.25, provided the cap is larger.
double capped_radius(double curvature)
{
    const double ten_size = RES_ten_size();
    return curvature < RES_linear() ? ten_size : std::min(1.0 / curvature, ten_size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Makers, generation and regeneration
// ---------------------------------------------------------------------------

PE_SURF_s* CNS_ext_pe_surf(int* status, int key_length, const char* key, int data_length, int int_count,
                           const int* ints, int real_count, const double* reals, TRANSFORM_s* transform,
                           int permanence)
{
    EXT_PE_DATA_s* data =
        CNS_new_ext_pe_data(status, key_length, key, data_length, int_count, ints, real_count, reals);
    if (data == nullptr) return nullptr;
    TRANSFORM_s* tf = CNS_pe_transform_copy(transform);
    return finish_maker(status, new_surface(as_node(data), 'E', tf, nullptr, '+'), permanence);
}

PE_SURF_s* CNS_pe_offset_surface(int* status, node* base, double offset, int permanence)
{
    const double reals[1] = {offset};
    // Type 2 with one real, the distance, is what CNS_gen_pe_surf tests for. It also requires the
    // base to be a surface, so a null or unsuitable base comes back as result 7.
    INT_PE_DATA_s* data = GDS_create_int_pe_data(2, 1, reals, 0, nullptr, DS_temporary);
    return finish_maker(status, new_surface(as_node(data), 'I', nullptr, base, '+'), permanence);
}

PE_SURF_s* CNS_pe_surf_region(int* status, PE_SURF_s* base, node* approx_piece, double u_low, double u_high,
                              double v_low, double v_high, int permanence)
{
    // This order is the one adopt_piece and extract_region index as r[0] to r[3], so it must not
    // change in one place alone.
    const double reals[4] = {u_low, u_high, v_low, v_high};
    INT_PE_DATA_s* data = GDS_create_int_pe_data(1, 4, reals, 0, nullptr, DS_temporary);
    PE_SURF_s* surface = new_surface(as_node(data), 'I', nullptr, as_node(base), base->sense);
    // A caller that already knows the piece hands it over here. CNS_gen_pe_surf then finds
    // `approx` set and neither searches the base's tree nor runs the approximation.
    if (approx_piece != nullptr) adopt_piece(surface, base, approx_piece, reals);
    return finish_maker(status, surface, permanence);
}

// Unlike the makers this hands the surface back on failure too, so the caller must look at
// `status` before using it.
PE_SURF_s* CNS_generate_pe_surf(int* status, PE_SURF_s* surface)
{
    *status = CNS_gen_pe_surf(surface);
    return surface;
}

// Result 0 is success, 7 is damaged data or a region that could not be extracted, 1 an unknown
// internal type or a failed trial evaluation, and 5 an approximation that failed. Other codes come
// straight from the evaluator's initialisation. The data is tested first, the tree is made next,
// and the parameter properties are asked for last.
int CNS_gen_pe_surf(PE_SURF_s* surface)
{
    node* self = as_node(surface);
    const bool temporary = DS_node_permanence(self) != DS_permanent;
    // The mark is set before work starts, so that a failure can discard what was built after it. A
    // permanent surface gets no mark.
    node* mark = temporary ? DS_temp_mark() : nullptr;
    int result = 0;
    switch (type_of(surface->data)) {
    case NULLP_nt: result = 7; break;  // a received surface without data
    case INT_PE_DATA_nt: {
        const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(surface->data);
        if (data->geom_type == 1) {
            // A region that took its piece in CNS_pe_surf_region already has a tree. One without a
            // tree must get it from the base here; it does not fall through to the approximation,
            // since success sets `approx` and failure sets `result`.
            if (surface->approx == nullptr) result = extract_region(surface);
        } else if (data->geom_type == 2) {
            if (count_of(data->real_array) < 1 || !is_surface(internal_geometry(surface))) result = 7;
        } else {
            result = 1;
        }
        break;
    }
    case EXT_PE_DATA_nt: result = initialise_external_surface(surface); break;
    default: ERR_report(module_name, file_label, "CNS_gen_pe_surf", ERR_severe, 0, "Pe surf unrecognised type");
    }
    // Offsets and external surfaces without a tree reach the approximation here. The run builds
    // temporary nodes, so for a permanent surface the finished tree has to be made permanent as
    // well.
    if (result == 0 && surface->approx == nullptr) {
        if (!CNS_pe_surf_approx(surface))
            result = 5;
        else if (!temporary)
            CNS_make_patch_tree_permanent(surface->approx);
    }
    // A surface that failed may have no evaluator to ask.
    if (result == 0 && !QSU_pe_param_props(surface))
        ERR_report(module_name, file_label, "CNS_gen_pe_surf", ERR_severe, 0, "PE surf properties fail: $=node", self);
    if (temporary && result != 0) DS_temp_clear(mark);
    return result;
}

PE_SURF_s* CNS_regenerate_pe_surf(int* status, PE_SURF_s* surface)
{
    *status = 0;
    // The reset matters because accepted leaves raise these four values with std::max: a larger
    // value left from an earlier generation would survive and misstate the new one.
    DS_log_if_old(as_node(surface));
    surface->min_radii_curvature[0] = unset_scale;
    surface->min_radii_curvature[1] = unset_scale;
    surface->u_parameter_scale = unset_scale;
    surface->v_parameter_scale = unset_scale;
    *status = CNS_gen_pe_surf(surface);
    // A failed surface must not keep a tree that does not belong to its data. The tree is freed
    // while `approx` still leads to it, and the field is then cleared.
    if (*status != 0 && surface->approx != nullptr) {
        DS_log_if_old(as_node(surface));
        CNS_free_patch_tree(surface->approx);
        surface->approx = nullptr;
    }
    return surface;
}

// ---------------------------------------------------------------------------
// Approximation
// ---------------------------------------------------------------------------

int svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                  bool triangular)
{
    // Statuses 0 and 2 go back to the caller, and others are raised as an exception.
    // CNS_pe_surf_approx catches that exception; CNS_split_basic_patch_pe does not, so there it
    // passes on to the caller.
    const int status = QSU_svec_at_parms(out, derivatives, n_u, n_v, u, v, surface, triangular, false);
    if (status != 0 && status != 2)
        ERR_report(module_name, file_label, "svec_at_parms", ERR_exception, evaluation_failed_code,
                   "QSU_svec_at_parms failed to find $d x $d array ($s)\nat $f, $f, on $node", n_u, n_v,
                   triangular ? "triangular" : "rectangular", u, v, surface);
    return status;
}

// Makes the bicubic patch that agrees with the given position, tangents and twist at four corners.
// The derivatives come in per unit of the surface's parameters, and `du` and `dv` are the patch's
// widths in them.
BASIC_PATCH_s* CNS_hermite_patch(const vector c00[4], const vector c10[4], const vector c01[4], const vector c11[4],
                                 double du, double dv, int permanence)
{
    // Stored Hermite grouping: corners, u tangents, v tangents, twists, each
    // in the corner order (0, 0), (1, 0), (0, 1), (1, 1).
    const vector* corners[4] = {c00, c10, c01, c11};
    // Chain rule from the surface's parameters to the patch's own, which run over [0, 1]. On a
    // patch with u from 0.25 to 0.5, du is 0.25, so an Su of (8, 0, 0) is stored as (2, 0, 0); the
    // twist takes both factors.
    const double factors[4] = {1.0, du, dv, du * dv};
    double hermite[48];
    for (int group = 0; group < 4; ++group)
        for (int corner = 0; corner < 4; ++corner) {
            const vector x = factors[group] * corners[corner][group];
            // The v tangent (group 2) at corner (1, 0), which is corner 1, starts at real 3 * (4 *
            // 2 + 1) = 27.
            double* at = hermite + 3 * (4 * group + corner);
            at[0] = x.x;
            at[1] = x.y;
            at[2] = x.z;
        }
    double* bezier = BGE_convert_surface_basis(BGE_basis_hermite, BGE_basis_bezier, 3, 4, 4, 1, 1, hermite, false);
    DS_block_scope owned(bezier);
    return GDS_create_basic_patch(3, 4, 4, bezier, permanence);
}

// The halves are built from fresh evaluations of the surface, not by subdividing the old net, so
// they follow the surface more closely than their parent did. The old leaf is therefore not read,
// and it is left for the caller to dispose of.
SUPER_PATCH_s* split_basic(BASIC_PATCH_s*, int u_order, int v_order, int dimension, PE_SURF_s* surface,
                           double u_low, double u_high, double v_low, double v_high, bool split_in_u,
                           double fraction, int permanence, box* corner_box)
{
    if (u_order != 4 || v_order != 4 || dimension != 3)
        ERR_report(module_name, file_label, "split_basic", ERR_mild_internal, 0,
                   "PE only implemented for order 4 and dim 3 approximation");
    node* self = as_node(surface);
    vector low_low[4], high_low[4], low_high[4], high_high[4];
    corner_data(low_low, self, u_low, v_low);
    corner_data(high_low, self, u_high, v_low);
    corner_data(low_high, self, u_low, v_high);
    corner_data(high_high, self, u_high, v_high);
    const double width_u = u_high - u_low, width_v = v_high - v_low;
    if (split_in_u) {
        // The super patch stores this absolute parameter, not the fraction. With u from 0.5 to 1
        // and a fraction of 0.5, the split is at 0.75 and both halves are 0.25 wide.
        const double um = u_low + fraction * width_u;
        vector mid_low[4], mid_high[4];
        corner_data(mid_low, self, um, v_low);
        corner_data(mid_high, self, um, v_high);
        // The two new corner points are enough, because during an approximation run the outer four
        // were added when the root or an earlier split was made.
        grow(corner_box, mid_low[0]);
        grow(corner_box, mid_high[0]);
        // Both halves use the same data at the middle corners and the same width along the common
        // edge, so their edge curves coincide and the tree has no gap there. Arguments go in the
        // corner order (0, 0), (1, 0), (0, 1), (1, 1).
        BASIC_PATCH_s* lower =
            CNS_hermite_patch(low_low, mid_low, low_high, mid_high, fraction * width_u, width_v, permanence);
        BASIC_PATCH_s* upper =
            CNS_hermite_patch(mid_low, high_low, mid_high, high_high, (1.0 - fraction) * width_u, width_v, permanence);
        return GDS_create_super_patch(as_node(lower), as_node(upper), um, 'U', permanence);
    }
    const double vm = v_low + fraction * width_v;
    vector low_mid[4], high_mid[4];
    corner_data(low_mid, self, u_low, vm);
    corner_data(high_mid, self, u_high, vm);
    grow(corner_box, low_mid[0]);
    grow(corner_box, high_mid[0]);
    // For a split in v the new points are the upper corners of the lower half and the lower
    // corners of the upper half; the width that gets the fraction is now the one in v.
    BASIC_PATCH_s* lower =
        CNS_hermite_patch(low_low, high_low, low_mid, high_mid, width_u, fraction * width_v, permanence);
    BASIC_PATCH_s* upper =
        CNS_hermite_patch(low_mid, high_mid, low_high, high_high, width_u, (1.0 - fraction) * width_v, permanence);
    return GDS_create_super_patch(as_node(lower), as_node(upper), vm, 'V', permanence);
}

SUPER_PATCH_s* CNS_split_basic_patch_pe(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                        PE_SURF_s* surface, double u_low, double u_high, double v_low,
                                        double v_high, bool split_in_u, double fraction, int permanence)
{
    if (u_order != 4 || v_order != 4 || dimension != 3)
        ERR_report(module_name, file_label, "CNS_split_basic_patch_pe", ERR_mild_internal, 0,
                   "PE only implemented for order 3 and dim 3 approximation");
    // The split checks the orders it is given as well; it always makes
    // bicubic patches of dimension 3.
    SUPER_PATCH_s* super = split_basic(patch, u_order, v_order, dimension, surface, u_low, u_high, v_low, v_high,
                                       split_in_u, fraction, permanence, nullptr);
    // The parent's widening is recovered from its box, whose low x is the smallest control x less
    // the width, and the halves get half of it. With a smallest x of 2.0 and a box starting at 1.8
    // the parent's width is 0.2, so w is 0.1. A parent with no net or a null box gives 0.
    double w = 0.0;
    if (holds_net(patch) && !interval_is_null(patch->patch_box.x)) {
        double smallest = patch->bezier_vertices[0];
        for (int k = 1; k < 16; ++k) smallest = std::min(smallest, patch->bezier_vertices[3 * k]);
        w = 0.5 * (smallest - patch->patch_box.x.low);
    }
    for (node* half : {super->first, super->last}) {
        BASIC_PATCH_s* basic = as_basic(half);
        CNS_widen_patch_box(basic, 3, w);
        basic->hull = SOL_pe_hull(16, 3, basic->bezier_vertices, w, permanence);
        if (basic->hull != nullptr && permanence != DS_permanent) DS_reincarnate(basic->hull, 2, half);
        // The halves have not been sampled for curvature here, so they inherit the parent's scale.
        // The parent must not be null.
        basic->scale = patch->scale;
    }
    return super;
}

// Looks for pairs of legs that turn back on each other and reports whether one does so more
// sharply than `*max`. The caller carries `*max` from polygon to polygon, so a true result means
// the sharpest fold so far, not merely a fold.
bool CNS_polygon_turning(double* max, const vector legs[3])
{
    const double r2 = RES_linear_squared();
    // The third pair sets the last leg against the first, which catches a polygon that turns back
    // gradually over its middle leg.
    const int pairs[3][2] = {{1, 0}, {2, 1}, {0, 2}};
    bool fold = false;
    for (const auto& pair : pairs) {
        const vector a = legs[pair[0]], b = legs[pair[1]];
        const double aa = dot(a, a), bb = dot(b, b);
        // Legs no longer than the linear resolution have no dependable direction, and skipping
        // them also keeps zero out of the division.
        if (aa <= r2 || bb <= r2) continue;
        const double ab = dot(a, b);
        // The sign must be tested before squaring, which loses it. Legs (1, 0, 0) and (-1, 1, 0)
        // have a dot product of -1 and give 1 / (1 * 2) = 0.5; an exact reversal gives 1.
        if (ab >= 0.0) continue;
        const double cos_squared = ab * ab / (aa * bb);
        if (cos_squared > *max) {
            *max = cos_squared;
            fold = true;
        }
    }
    return fold;
}

bool CNS_patch_polygon_smooth(int* direction, const BASIC_PATCH_s* patch, int dimension, int order)
{
    const int n = order;
    // A net too short for its order, or an order with no legs at all, counts as smooth, and
    // `*direction` is left as the caller set it.
    if (DS_variable_length(patch) < n * n * dimension || n < 2) return true;
    const double* v = patch->bezier_vertices;
    const auto point = [&](int index) {
        const double* q = v + static_cast<std::ptrdiff_t>(index) * dimension;
        vector p = point_of(q);
        // Beyond three dimensions the fourth real is used as a weight, and the point is divided by
        // it before legs are formed.
        if (dimension > 3) p = (1.0 / q[3]) * p;
        return p;
    };
    // First and last row (consecutive points), first and last column.
    struct border {
        int start;
        int step;
        bool row;
    };
    // At order 4 the rows start at points 0 and 12 with step 1, and the columns at points 0 and 3
    // with step 4.
    const border borders[4] = {{0, 1, true}, {n * (n - 1), 1, true}, {0, n, false}, {n - 1, n, false}};
    // Below the square of a cosine, so the first fold found counts. As it is shared by the four
    // borders, `*direction` ends up naming the sharpest: 1 for a row, which the approximation
    // answers with a split in u, and 0 for a column.
    double max = -1.0;
    bool folded = false;
    for (const border& b : borders) {
        vector legs[3];
        for (int k = 0; k < 3 && k + 1 < n; ++k) legs[k] = point(b.start + (k + 1) * b.step) - point(b.start + k * b.step);
        if (CNS_polygon_turning(&max, legs)) {
            folded = true;
            *direction = b.row ? 1 : 0;
        }
    }
    return !folded;
}

// Compares the patch with the surface at sample points and gathers the maxima the caller needs for
// lengths, scale and widening. A false return stops at the first bad sample, so the maxima are
// then partial and must not be used. With `force` no sample is refused and the maxima cover the
// whole grid.
bool CNS_pe_patch_check(double* max_distance, double* max_curvature_1, double* max_curvature_2,
                        double* max_su_squared, double* max_sv_squared, const BASIC_PATCH_s* patch, double u_low,
                        double u_high, double v_low, double v_high, PE_SURF_s* surface, bool force)
{
    *max_distance = *max_curvature_1 = *max_curvature_2 = *max_su_squared = *max_sv_squared = 0.0;
    const double r = RES_linear(), r2 = r * r;
    constexpr double three_half_pi = 4.71238898038469;
    node* self = as_node(surface);
    for (int k = 1; k <= 25; ++k) {
        // 13 has no factor in common with 25, so k from 1 to 25 meets each point of the 5 x 5 grid
        // once, in scattered order, and a poor patch tends to fail early. k = 1 gives m = 13, so i
        // = 3, j = 2 and the sample is at (0.75, 0.5).
        const int m = (13 * k) % 25;
        const int i = m % 5, j = m / 5;
        // The four corners are skipped because the patch was built to match the surface there.
        if ((i == 0 || i == 4) && (j == 0 || j == 4)) continue;
        const double s = i / 4.0, t = j / 4.0;
        const vector b = QSU__bicubic_patch_point(patch->bezier_vertices, s, t, 0, 0);
        // Triangular order 2: S, Su, Suu, Sv, Suv, Svv.
        vector d[6];
        svec at{};
        // The net is evaluated at the local (s, t), the surface at the same place in its own
        // parameters. The two points correspond because the patch is linear in parameter over its
        // box.
        svec_at_parms(&at, d, 2, 2, u_low + s * (u_high - u_low), v_low + t * (v_high - v_low), self, true);
        const vector su = d[1], suu = d[2], sv = d[3], suv = d[4], svv = d[5];
        const vector gap = b - d[0];
        const double distance = std::sqrt(dot(gap, gap));
        const double su2 = dot(su, su), sv2 = dot(sv, sv);
        const vector normal = MAT_snap_small_components(cross(su, sv));
        const double n2 = dot(normal, normal);
        double k1 = 0.0, k2 = 0.0;
        // n2 / (su2 * sv2) is the squared sine of the angle between the tangents. This asks for
        // two tangents of usable length that are not nearly parallel, without which the normal and
        // the curvatures below have no meaning.
        if (su2 >= r2 && sv2 >= r2 && n2 > RES_angular_squared() * su2 * sv2) {
            const vector unit = (1.0 / std::sqrt(n2)) * normal;
            const double E = su2, F = dot(su, sv), G = sv2;
            const double L = dot(suu, unit), M = dot(suv, unit), N = dot(svv, unit);
            double roots[2] = {0.0, 0.0};
            // The roots are the principal curvatures up to sign: the sign of the middle
            // coefficient just negates both, and their magnitudes are taken below. A cylinder of
            // radius 2 in arc length has E = G = 1, F = M = N = 0 and L = 0.5, giving magnitudes 0
            // and 0.5.
            const int answer = MAT_quadratic_roots(roots, E * G - F * F, E * N + G * L - 2.0 * F * M, L * N - M * M);
            if (answer != MAT_two_roots) {
                // Without two roots the curvature is not known, so the patch is refused and split.
                // In a forced pass it goes on, with missing roots counted as zero.
                if (!force) return false;
                if (answer == MAT_every_root) roots[0] = roots[1] = 0.0;
            }
            k1 = roots[0] == NULL_DOUBLE ? 0.0 : std::fabs(roots[0]);
            k2 = roots[1] == NULL_DOUBLE ? 0.0 : std::fabs(roots[1]);
        } else if (su2 < r2 && sv2 < r2 && !force) {
            return false;
        } else {
            // Where the tangents are too short or too nearly parallel, a curvature is estimated as
            // if the line across the patch turned through 3/2 pi over its length. With |Su| = 2
            // and a width of 0.5 the length is 1 and the estimate 4.71. A direction with a
            // vanishing tangent adds nothing.
            const double ku = su2 >= r2 ? three_half_pi / (std::sqrt(su2) * (u_high - u_low)) : 0.0;
            const double kv = sv2 >= r2 ? three_half_pi / (std::sqrt(sv2) * (v_high - v_low)) : 0.0;
            k1 = k2 = std::max(ku, kv);
        }
        // The gap may be up to half the smaller radius of curvature: at a curvature of 2 a gap
        // over 0.25 refuses the patch.
        if (!force && distance * std::max(k1, k2) > 0.5) return false;
        *max_curvature_1 = std::max(*max_curvature_1, k1);
        *max_curvature_2 = std::max(*max_curvature_2, k2);
        *max_su_squared = std::max(*max_su_squared, su2);
        *max_sv_squared = std::max(*max_sv_squared, sv2);
        *max_distance = std::max(*max_distance, distance);
    }
    return true;
}

void CNS_widen_patch_box(BASIC_PATCH_s* patch, int dimension, double width)
{
    // The box is computed afresh from the control points, so a second call replaces the earlier
    // widening and does not add to it. The net must hold 16 points of the given dimension.
    box b{};
    SOL_vertices_box(&b, 16, dimension, patch->bezier_vertices);
    DS_log_if_old(as_node(patch));
    patch->patch_box = widened(b, width);
}

// The surface's radii and scales must be unset on entry, because the callback raises them with
// std::max. The tree grows from one patch over the unit square, with `context.root` as its sole
// anchor until the run succeeds; `approx` is set at the end, so a failure leaves no partial tree
// on the surface.
bool CNS_pe_surf_approx(PE_SURF_s* surface)
{
    node* self = as_node(surface);
    node* mark = DS_temp_mark();
    surf_approx_context context;
    context.surface = surface;
    {
        ERR_handler_scope handler;
        try {
            vector corners[4][4];
            // The same corner order as the parameters of CNS_hermite_patch.
            const double at[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            for (int k = 0; k < 4; ++k) {
                corner_data(corners[k], self, at[k][0], at[k][1]);
                grow(&context.corner_box, corners[k][0]);
            }
            BASIC_PATCH_s* first =
                CNS_hermite_patch(corners[0], corners[1], corners[2], corners[3], 1.0, 1.0, DS_temporary);
            first->u_length = -1.0;
            context.root = as_node(first);
            while (context.split) {
                context.split = false;
                ++context.pass;
                if (context.pass > splitting_passes) context.force = true;
                // The root has no parent. A super patch left over from the previous pass would
                // make put_in_place store a new node in the wrong place.
                context.last_super = nullptr;
                // The callback may replace the root, so the context's current root is passed again
                // in each pass.
                QSU_all_patches_do(context.root, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, CNS_pe_surf_approx_patch, &context);
                for (node* n : context.retired) DS_free(n);
                context.retired.clear();
            }
            DS_log_if_old(self);
            // During the run these two fields hold the greatest doubled curvatures, not radii.
            // They are inverted here, once, after the last pass, so a surface whose run failed has
            // not had this step.
            for (double& m : surface->min_radii_curvature) m = capped_radius(m);
            surface->approx = context.root;
        } catch (const ERR_unwind& failure) {
            // Failures this handler does not own travel on unchanged, and owned ones with another
            // code are signalled again. What remains is the failed evaluation, for which the run's
            // nodes are dropped.
            if (!handler.catches(failure)) throw;
            if (failure.record.code != evaluation_failed_code)
                ERR_report(module_name, file_label, "CNS_pe_surf_approx", ERR_resignal, failure.record.code,
                           "Resignalling unknown error: $d", failure.record.code);
            DS_temp_clear(mark);
            DS_log_if_old(self);
            surface->approx = nullptr;
        }
    }
    CNS_pe_surf_quality_check(surface, context.force && context.pass > 0, &context.corner_box);
    return surface->approx != nullptr;
}

// Callback of the tree walk. It notes a super patch, skips a leaf already verified, and either
// accepts an unverified leaf with its final data or replaces it by two unverified halves. It
// reaches its decisions through the context, and its return value is 1 on each path.
int CNS_pe_surf_approx_patch(node* patch, double u_low, double u_high, double v_low, double v_high, int u_order,
                             int v_order, int dimension, void* context_data)
{
    auto& context = *static_cast<surf_approx_context*>(context_data);
    if (type_of(patch) == SUPER_PATCH_nt) {
        context.last_super = as_super(patch);
        return 1;
    }
    if (type_of(patch) != BASIC_PATCH_nt) return 1;
    BASIC_PATCH_s* basic = as_basic(patch);
    // Leaves accepted in an earlier pass have a length of zero or more and are not tested again,
    // so a pass costs evaluations just for the newest leaves.
    if (!(basic->u_length < 0.0) || !holds_net(basic)) return 1;
    int fold_direction = 0;
    // The polygon test comes first because it needs no surface evaluation, and a fold in the net
    // spares the 21 samples.
    const bool smooth = context.force || CNS_patch_polygon_smooth(&fold_direction, basic, dimension, u_order);
    DS_log_if_old(patch);
    basic->u_length = -basic->u_length;
    double w = 0.0, k1 = 0.0, k2 = 0.0, su2 = 0.0, sv2 = 0.0;
    PE_SURF_s* surface = context.surface;
    const bool accepted = smooth && CNS_pe_patch_check(&w, &k1, &k2, &su2, &sv2, basic, u_low, u_high, v_low, v_high,
                                                       surface, context.force);
    if (accepted) {
        // The curvatures were sampled at separate points and may be greater between them, so they
        // are doubled. A sampled maximum of 0.5 becomes 1, which makes the leaf's scale 1, not 2,
        // if the cap allows it.
        k1 *= 2.0;
        k2 *= 2.0;
        // The length is the greatest speed sampled, per unit of the surface's parameter and not of
        // the patch's. It also replaces the negative mark, so the leaf counts as verified from
        // here on.
        basic->u_length = std::sqrt(su2);
        basic->v_length = std::sqrt(sv2);
        DS_log_if_old(as_node(surface));
        surface->u_parameter_scale = std::max(surface->u_parameter_scale, basic->u_length);
        surface->v_parameter_scale = std::max(surface->v_parameter_scale, basic->v_length);
        basic->scale = capped_radius(std::max(k1, k2));
        surface->min_radii_curvature[0] = std::max(surface->min_radii_curvature[0], k1);
        surface->min_radii_curvature[1] = std::max(surface->min_radii_curvature[1], k2);
        // The greatest sampled gap between patch and surface becomes the margin of both the box
        // and the hull.
        CNS_widen_patch_box(basic, 3, w);
        basic->hull = SOL_pe_hull(16, 3, basic->bezier_vertices, w, DS_temporary);
        if (basic->hull != nullptr) DS_reincarnate(basic->hull, 2, patch);
        return 1;
    }
    // A folded border chooses the direction itself. Otherwise directions alternate: a leaf under a
    // V split is split in u, and one under a U split, or the root, in v.
    const bool split_in_u =
        smooth ? context.last_super != nullptr && context.last_super->split_dir == 'V' : fold_direction == 1;
    SUPER_PATCH_s* super = split_basic(basic, u_order, v_order, dimension, surface, u_low, u_high, v_low, v_high,
                                       split_in_u, 0.5, DS_temporary, &context.corner_box);
    // The negative length sends both halves to the test in the next pass.
    as_basic(super->first)->u_length = -1.0;
    as_basic(super->last)->u_length = -1.0;
    // The tree must point to the new super patch before the walk returns. The old leaf is only
    // queued here and is freed by the loop in CNS_pe_surf_approx.
    put_in_place(context, patch, as_node(super));
    context.split = true;
    context.retired.push_back(patch);
    return 1;
}

// Marks the surface 2 when it is unfit by its box or its scales, and 1 when it merely needed the
// forced pass. A surface that passes unforced with both scales above the linear resolution gets no
// mark.
void CNS_pe_surf_quality_check(PE_SURF_s* surface, bool forced, const box* corner_box)
{
    const double r = RES_linear();
    if (forced) {
        box whole{};
        if (QSU_box(&whole, as_node(surface)) == 2) {
            CNS_mark_bad_pe_surf(surface, 2);
            return;
        }
        // A surface that swings far beyond its sampled corners shows up as a large ratio of
        // widths: corners spanning 2 in x and a whole box spanning 250 give 125, which is over the
        // limit of 100.
        double worst = 0.0;
        const interval sides[3][2] = {{whole.x, corner_box->x}, {whole.y, corner_box->y}, {whole.z, corner_box->z}};
        for (const auto& side : sides) {
            const double corner_width = side[1].high - side[1].low;
            // Directions in which the corners have no width, such as z for a surface with its
            // corners in a plane of constant z, are left out, since the ratio would divide by
            // nearly nothing.
            if (interval_is_null(side[1]) || !(corner_width > r)) continue;
            worst = std::max(worst, std::max(0.0, (side[0].high - side[0].low) / corner_width));
        }
        if (worst > 100.0) {
            CNS_mark_bad_pe_surf(surface, 2);
            return;
        }
    }
    if (std::fabs(surface->u_parameter_scale) > r && std::fabs(surface->v_parameter_scale) > r) {
        if (forced) CNS_mark_bad_pe_surf(surface, 1);
        return;
    }
    CNS_mark_bad_pe_surf(surface, 2);
}

void CNS_mark_bad_pe_surf(PE_SURF_s* surface, int value)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    node* self = as_node(surface);
    // Without the definition nothing is recorded, and a surface already marked keeps its first
    // value even if a later check finds worse.
    if (definition == nullptr || ASS_find_attrib(self, definition) != nullptr) return;
    ATTRIBUTE_s* attribute = ASS_make_attrib(definition);
    const bool external = type_of(surface->data) == EXT_PE_DATA_nt;
    auto* data = external ? reinterpret_cast<EXT_PE_DATA_s*>(surface->data) : nullptr;
    if (attribute != nullptr && ASS_attach_attrib(self, attribute) == MOD_done) {
        if (external) {
            // Field 0 names the evaluator by its key, or reads "Internal" for a surface without
            // one, and field 1 holds the value. The key is passed with its length.
            if (count_of(data->key) > 0) ASS_set_field(attribute, 0, count_of(data->key), data->key->string);
        } else {
            ASS_set_field(attribute, 0, 8, "Internal");
        }
        ASS_set_field(attribute, 1, 1, &value);
        return;
    }
    // An attribute that was made but could not be attached belongs to no node, so it is deleted.
    if (attribute != nullptr) ASS_delete_attrib(attribute);
    if (!external || value != 2) return;
    // Refused: the key is renamed so that the evaluator is not found again.
    const int length = count_of(data->key);
    node* data_node = as_node(data);
    // One place longer than the old key, for the leading '?': "ABC" becomes "?ABC". The new node
    // is filled before the old key is freed, because the characters are copied from it. A missing
    // key gives just "?".
    auto* key = reinterpret_cast<KEY_s*>(DS_alloc_node(KEY_nt, length + 1, DS_node_permanence(data_node), data_node));
    key->string[0] = '?';
    if (length > 0) std::memcpy(key->string + 1, data->key->string, static_cast<std::size_t>(length));
    DS_log_if_old(data_node);
    if (data->key != nullptr) DS_free(data->key);
    data->key = key;
}

// ---------------------------------------------------------------------------
// Patch tree utilities
// ---------------------------------------------------------------------------

node* CNS_find_patch_of_box(double u_low, double u_high, double v_low, double v_high, node* tree,
                            double want_u_low, double want_u_high, double want_v_low, double want_v_high)
{
    // Follows one path down, narrowing the current box at each split until it matches the wanted
    // one. For u from 0.25 to 0.5 a split at 0.5 leads to the first half, as 0.5 is not above it,
    // and a split at 0.25 then to the last, which matches. A box lying across a split matches no
    // node, and the search ends in null at a leaf.
    node* at = patch_or_null(tree);
    for (int depth = 0; at != nullptr; ++depth) {
        // A single path needs no set of visited nodes: a cycle would go on down until it met this
        // limit.
        if (depth > QSU_patch_tree_depth_limit) MOD__report_cycle("CNS_find_patch_of_box", "patch tree too deep");
        if (CNS_same_parameter(u_low, want_u_low) && CNS_same_parameter(u_high, want_u_high) &&
            CNS_same_parameter(v_low, want_v_low) && CNS_same_parameter(v_high, want_v_high))
            return at;
        if (type_of(at) != SUPER_PATCH_nt) return nullptr;
        const SUPER_PATCH_s* super = as_super(at);
        const double split = super->split;
        const bool in_u = super->split_dir == 'U';
        const bool upper = (in_u ? want_u_high : want_v_high) > split;
        if (upper)
            (in_u ? u_low : v_low) = split;
        else
            (in_u ? u_high : v_high) = split;
        at = patch_or_null(upper ? super->last : super->first);
    }
    return nullptr;
}

node* CNS_copy_patch_tree(node* root, int permanence)
{
    // The list itself is not wanted. The walk is made for its checks, so that a damaged tree is
    // reported before the first node is copied.
    nodes_of(root, "CNS_copy_patch_tree");
    patch_copier copier{permanence == DS_permanent ? DS_permanent : DS_temporary, {}};
    return copier.copy(root);
}

// Maps the split parameters linearly from the old ranges to the target ranges and gathers the
// greatest stored lengths. The lengths are left as they are, so the caller must scale them, as
// adopt_piece does. The old ranges must have width, because they divide.
void CNS_rescale_patch_tree(double* max_u, double* max_v, node* root, double u_low, double u_high,
                            double target_u_low, double target_u_high, double v_low, double v_high,
                            double target_v_low, double target_v_high)
{
    // NULL_DOUBLE stands for no value yet, both in the running maximum and in a node. The maximum
    // is not reset here, so the caller must set it first.
    const auto raise = [](double* max, double value) {
        if (value != NULL_DOUBLE && (*max == NULL_DOUBLE || value > *max)) *max = value;
    };
    for (node* n : nodes_of(root, "CNS_rescale_patch_tree").nodes) {
        if (type_of(n) == SUPER_PATCH_nt) {
            SUPER_PATCH_s* super = as_super(n);
            DS_log_if_old(n);
            // With an old range of 0.25 to 0.75 and a target of 0 to 1, a split at 0.625 moves to
            // 0.375 / 0.5 = 0.75.
            if (super->split_dir == 'U')
                super->split = target_u_low + (target_u_high - target_u_low) * (super->split - u_low) / (u_high - u_low);
            else
                super->split = target_v_low + (target_v_high - target_v_low) * (super->split - v_low) / (v_high - v_low);
            raise(max_u, super->u_length);
            raise(max_v, super->v_length);
        } else {
            raise(max_u, as_basic(n)->u_length);
            raise(max_v, as_basic(n)->v_length);
        }
    }
}

void CNS_make_patch_tree_permanent(node* root)
{
    for (node* n : nodes_of(root, "CNS_make_patch_tree_permanent").nodes) {
        // Nodes already permanent are passed over, which also makes a hull shared by several
        // leaves change just once.
        if (DS_node_permanence(n) != DS_permanent) DS_make_permanent(n);
        if (type_of(n) != BASIC_PATCH_nt) continue;
        node* hull = as_node(as_basic(n)->hull);
        if (type_of(hull) == HULL_nt && DS_node_permanence(hull) != DS_permanent) DS_make_permanent(hull);
    }
}

void CNS_free_patch_tree(node* root)
{
    // The full list of nodes is taken before the first DS_free, since a freed parent could no
    // longer be asked for its children.
    const patch_nodes tree = nodes_of(root, "CNS_free_patch_tree");
    // A set, so that a hull shared by several leaves is freed once. The hulls are gathered while
    // the leaves that lead to them still exist. A null root leaves both collections empty and
    // nothing is freed.
    std::unordered_set<node*> hulls;
    for (node* n : tree.nodes) {
        if (type_of(n) != BASIC_PATCH_nt) continue;
        node* hull = as_node(as_basic(n)->hull);
        if (type_of(hull) == HULL_nt) hulls.insert(hull);
    }
    for (node* hull : hulls) DS_free(hull);
    for (node* n : tree.nodes) DS_free(n);
}
