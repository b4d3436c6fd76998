// Constant-parameter lines of PE surfaces: the segment tree of such a line
// is read off the surface's bicubic patch tree, one cubic segment for each
// patch the line crosses, each widened by the patch's own widening so that
// its box and hull enclose the surface's line. A line whose tree would be a
// single patch is approximated by the general PE curve method instead.
//
// Scales: the line's parameter is the surface's parameter in the direction
// it runs, over [0, 1]; its `parameter_scale` is the surface's parameter
// scale in that direction and each segment's `t_length` the patch's length
// measure in that direction, both per unit of that shared parameter.
//
// Invariants:
// - The segment tree takes the curve's permanence; a failed evaluation
//   leaves `ok` cleared but still makes the segment, so the tree is whole.
// - A permanent curve is logged before its scales or `approx` change.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/sol.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_EXTRACTED_CURVE";

node* as_node(void* p) { return static_cast<node*>(p); }
int type_of(const void* n) { return n == nullptr ? NULLP_nt : DS_node_type(n); }

bool tree_too_deep(int depth) { return depth > QSU_patch_tree_depth_limit; }

node* build(node* patch, bool along_u, double parameter, double u_low, double u_high, double v_low, double v_high,
            int permanence, bool* ok, int depth)
{
    if (tree_too_deep(depth)) {
        *ok = false;
        return nullptr;
    }
    if (type_of(patch) == SUPER_PATCH_nt) {
        const SUPER_PATCH_s* super = reinterpret_cast<SUPER_PATCH_s*>(patch);
        const double split = super->split;
        const bool split_in_u = super->split_dir == 'U';
        if (split_in_u == along_u) {
            // The line crosses both halves.
            node* first = split_in_u ? build(super->first, along_u, parameter, u_low, split, v_low, v_high, permanence,
                                             ok, depth + 1)
                                     : build(super->first, along_u, parameter, u_low, u_high, v_low, split, permanence,
                                             ok, depth + 1);
            node* last = split_in_u ? build(super->last, along_u, parameter, split, u_high, v_low, v_high, permanence,
                                            ok, depth + 1)
                                    : build(super->last, along_u, parameter, u_low, u_high, split, v_high, permanence,
                                            ok, depth + 1);
            if (first == nullptr || last == nullptr) {
                *ok = false;
                if (first != nullptr) CNS_free_segment_tree(first);
                if (last != nullptr) CNS_free_segment_tree(last);
                return nullptr;
            }
            return as_node(GDS_create_super_segment(first, last, split, permanence));
        }
        // The line lies in one half.
        if (parameter >= split)
            return split_in_u ? build(super->last, along_u, parameter, split, u_high, v_low, v_high, permanence, ok,
                                      depth + 1)
                              : build(super->last, along_u, parameter, u_low, u_high, split, v_high, permanence, ok,
                                      depth + 1);
        return split_in_u ? build(super->first, along_u, parameter, u_low, split, v_low, v_high, permanence, ok,
                                  depth + 1)
                          : build(super->first, along_u, parameter, u_low, u_high, v_low, split, permanence, ok,
                                  depth + 1);
    }
    if (type_of(patch) != BASIC_PATCH_nt || DS_variable_length(patch) < 48) {
        *ok = false;
        return nullptr;
    }
    const auto* basic = reinterpret_cast<const BASIC_PATCH_s*>(patch);
    // Local parameters of the two ends, and the derivative along the line.
    double s = 0.0;
    double a_u = 0.0, a_v = 0.0, b_u = 0.0, b_v = 0.0;
    if (along_u) {
        s = (parameter - v_low) / (v_high - v_low);
        a_v = b_v = s;
        b_u = 1.0;
    } else {
        s = (parameter - u_low) / (u_high - u_low);
        a_u = b_u = s;
        b_v = 1.0;
    }
    vector a[2] = {null_vector, null_vector}, b[2] = {null_vector, null_vector};
    const bool evaluated = std::isfinite(s);  // a box of no width gives no local parameter
    if (evaluated) {
        const int n_u = along_u ? 1 : 0, n_v = along_u ? 0 : 1;
        QSU_bicubic_patch_derivs(basic->bezier_vertices, a, n_u, n_v, a_u, a_v, patch, false);
        QSU_bicubic_patch_derivs(basic->bezier_vertices, b, n_u, n_v, b_u, b_v, patch, false);
    } else {
        ERR_report(module_name, file_label, "build_pe_segment_tree", ERR_mild_interface, 0,
                   "Call to QSU_svec_at_parms_bp failed");
        ERR_report(module_name, file_label, "build_pe_segment_tree", ERR_mild_interface, 0, "Invalid Segment tree");
        *ok = false;
    }
    double v[12];
    CNS_pe_hermite_segment(v, a, b);
    BASIC_SEGMENT_s* segment = GDS_create_basic_segment(3, 4, v, permanence);
    node* self = as_node(segment);
    // Per unit of the surface parameter the line shares.
    segment->t_length = along_u ? basic->u_length : basic->v_length;
    box control{};
    CNS_patch_control_box(&control, basic);
    const double w = interval_is_null(basic->patch_box.x) ? 0.0 : std::max(0.0, basic->patch_box.x.high - control.x.high);
    box own{};
    SOL_vertices_box(&own, 4, 3, v);
    segment->segment_box = {{own.x.low - w, own.x.high + w}, {own.y.low - w, own.y.high + w},
                            {own.z.low - w, own.z.high + w}};
    segment->hull = SOL_pe_hull(4, 3, v, w, permanence == DS_permanent ? DS_permanent : DS_temporary);
    if (segment->hull != nullptr && permanence != DS_permanent) DS_reincarnate(segment->hull, 2, self);
    return self;
}

}  // namespace

box* CNS_patch_control_box(box* out, const BASIC_PATCH_s* patch)
{
    *out = null_box;
    if (patch == nullptr || DS_variable_length(patch) < 48) return out;
    SOL_vertices_box(out, 16, 3, patch->bezier_vertices);
    return out;
}

node* build_pe_segment_tree(node* patch, bool along_u, double parameter, double u_low, double u_high, double v_low,
                            double v_high, int permanence, bool* ok)
{
    return build(patch, along_u, parameter, u_low, u_high, v_low, v_high, permanence, ok, 0);
}

bool CNS_pe_parm_line_approx(PE_CURVE_s* curve, PE_SURF_s* surface, bool along_u, double parameter)
{
    node* self = as_node(curve);
    DS_log_if_old(self);
    curve->global_scale = std::min(surface->min_radii_curvature[0], surface->min_radii_curvature[1]);
    curve->parameter_scale = along_u ? surface->u_parameter_scale : surface->v_parameter_scale;
    if (surface->approx == nullptr) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(surface));
    const interval u = interval_is_null(space.u) ? interval{0.0, 1.0} : space.u;
    const interval v = interval_is_null(space.v) ? interval{0.0, 1.0} : space.v;
    const int permanence = DS_node_permanence(self) == DS_permanent ? DS_permanent : DS_temporary;
    bool ok = true;
    node* tree = build_pe_segment_tree(surface->approx, along_u, parameter, u.low, u.high, v.low, v.high, permanence,
                                       &ok);
    if (tree == nullptr) return false;
    if (type_of(tree) == BASIC_SEGMENT_nt) {
        // One patch: the general method follows the line itself and sets
        // both scales from it.
        curve->approx = nullptr;
        curve->global_scale = -1e37;
        curve->parameter_scale = -1e37;
        if (CNS_pe_curve_approx(curve, false)) {
            CNS_free_segment_tree(tree);
            if (permanence == DS_permanent) CNS_make_segment_tree_permanent(curve->approx);
        } else {
            DS_log_if_old(self);
            curve->approx = tree;
            curve->global_scale = std::min(surface->min_radii_curvature[0], surface->min_radii_curvature[1]);
            curve->parameter_scale = along_u ? surface->u_parameter_scale : surface->v_parameter_scale;
        }
    } else {
        curve->approx = tree;
    }
    return ok;
}
