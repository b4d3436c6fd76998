// DIS_SU_PATCH_UTILS: the patches the point-to-surface search lays over a
// surface's region, their sample grids, and surface evaluation with a
// finite-difference fall-back for derivatives.
//
// Invariants: every patch lies inside the region and carries the region's
// end code where it reaches the region's end (within the angular
// precision) and 7 at a cut between patches; a sample grid is made once, all
// of it or none; an evaluation that answers success has set every
// derivative it was asked for.
#include "kernel/check/dis.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "DIS";
constexpr const char* file_label = "DIS_SU_PATCH_UTILS";
constexpr double pi = std::numbers::pi;

// Shared by every evaluation in this file and kept until set again. 0 is normal working; 1 fails
// each evaluation; 2 turns a successful evaluation with derivatives into status 3 and also fails
// the difference steps; 3 fails just those evaluations that ask for derivatives.
int evaluation_fault = 0;

// `QSU_svec_at_parms` under the test seam.
int evaluate(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface, bool triangular)
{
    const bool with_derivatives = derivatives != nullptr && (n_u > 0 || n_v > 0);
    if (evaluation_fault == 1 || (evaluation_fault == 3 && with_derivatives)) return 1;
    const int status = QSU_svec_at_parms(out, derivatives, n_u, n_v, u, v, surface, triangular, false);
    // The real evaluation has already run, so the point in out is filled in and only the
    // derivatives are reported as unavailable.
    if (evaluation_fault == 2 && status == 0 && with_derivatives) return 3;
    return status;
}

// The forward-difference step along one direction at t: a thousandth of the
// natural range when it is set and bounded, else 0.001; 1e-7 when that is
// not above `RES_linear`; reversed when it would carry t past the high end.
double difference_step(double t, interval natural, int start_class, int end_class)
{
    // For a range of 0 to 2 the step is 0.002, if that exceeds the resolution. At t = 2 it would
    // reach 2.002, past the high end, so it becomes -0.002.
    double step = 0.001;
    if (natural.low != NULL_DOUBLE && natural.high != NULL_DOUBLE && start_class != QSU_unbounded &&
        end_class != QSU_unbounded)
        step = 0.001 * (natural.high - natural.low);
    if (step <= RES_linear()) step = 1e-7;
    // The sign needs no separate handling by the caller, which divides by the same signed step.
    if (natural.high != NULL_DOUBLE && t + step > natural.high + RES_angular()) step = -step;
    return step;
}

// Reads the patch's ranges, so they must be set beforehand. If a region with u from 0 to 4 is cut
// in two, the first patch gets the region's low code at 0 and the cut code at 2.
void set_region_codes(dis_patch* patch, const dis_region& region)
{
    const double angular = RES_angular();
    auto code = [angular](double at, double end, int end_code) {
        return std::fabs(at - end) <= angular ? end_code : DIS_section_cut;
    };
    patch->u_range.low_code = code(patch->u_range.range.low, region.u.low, region.u_low_code);
    patch->u_range.high_code = code(patch->u_range.range.high, region.u.high, region.u_high_code);
    patch->v_range.low_code = code(patch->v_range.range.low, region.v.low, region.v_low_code);
    patch->v_range.high_code = code(patch->v_range.range.high, region.v.high, region.v_high_code);
}

dis_patch new_patch(node* surface, interval u, interval v, const box& b, const dis_region& region)
{
    dis_patch p{};
    p.surface = surface;
    p.u_range.range = u;
    p.v_range.range = v;
    p.box = b;
    // NULL_INT levels and null samples mark a patch that has no grid yet; DIS__sample_patch fills
    // them in.
    p.u_level = p.v_level = NULL_INT;
    p.samples = nullptr;
    set_region_codes(&p, region);
    return p;
}

// The region's range cut in n equal parts.
std::vector<interval> equal_parts(interval range, int n)
{
    // quarter_turns gives 0 for a range of no width, and this turns it into one part.
    n = std::max(n, 1);
    std::vector<interval> parts;
    const double w = (range.high - range.low) / n;
    // The outer ends are copied from the range rather than computed, so they equal the region's
    // ends exactly and receive its end codes. Neighbouring parts compute their common cut by the
    // same expression, which leaves no gap or overlap between them.
    for (int i = 0; i < n; ++i)
        parts.push_back({i == 0 ? range.low : range.low + i * w, i == n - 1 ? range.high : range.low + (i + 1) * w});
    return parts;
}

// A full turn gives 4 and a range of 3.2 gives 3, since 3.2 * 2 / pi is about 2.04. The small
// subtraction keeps a rounding error just above a whole number from adding another part.
int quarter_turns(interval range) { return static_cast<int>(std::ceil((range.high - range.low) * 2.0 / pi - 1e-12)); }

// The patches come out with v varying fastest and without boxes.
void grid_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region, int nu, int nv)
{
    for (const interval& u : equal_parts(region.u, nu))
        for (const interval& v : equal_parts(region.v, nv)) out.push_back(new_patch(surface, u, v, null_box, region));
}

// Cylinders, cones and spheres: the periodic direction in 4, the other in
// 1 (2 for a sphere).
void elementary_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const int other = DS_node_type(surface) == SPHERE_nt ? 2 : 1;
    // The counts apply to the region as given, even when it covers just part of a turn. A sphere
    // gets 4 * 2 = 8 patches, a cylinder or cone 4.
    if (space.u_start == QSU_periodic)
        grid_patches(out, surface, region, 4, other);
    else
        grid_patches(out, surface, region, other, 4);
}

void torus_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region)
{
    const auto* t = reinterpret_cast<const TORUS_s*>(surface);
    // With a major radius below the minor one, v is cut in 4 whatever its width; otherwise it
    // follows the quarter turns, so a full torus gives 4 * 4 = 16 patches.
    const int nv = t->major_radius >= t->minor_radius ? quarter_turns(region.v) : 4;
    grid_patches(out, surface, region, quarter_turns(region.u), nv);
}

// Blended edges, swept and spun surfaces: one patch per section of the
// surface's curve over the u range (and, for a spun surface, per quarter
// turn of v).
bool curve_section_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region, vector point)
{
    node* curve = nullptr;
    switch (DS_node_type(surface)) {
        case BLENDED_EDGE_nt: curve = reinterpret_cast<const BLENDED_EDGE_s*>(surface)->spine; break;
        case SWEPT_SURF_nt: curve = reinterpret_cast<const SWEPT_SURF_s*>(surface)->section; break;
        // The default branch reads the node as a spun surface, so this function may be called only
        // for the three types that patches_of sends here.
        default: curve = reinterpret_cast<const SPUN_SURF_s*>(surface)->profile; break;
    }
    if (curve == nullptr) return false;
    cvec start{}, end{};
    // Statuses up to 2 are accepted as a usable point.
    if (QCU_cvec_at_parm(&start, nullptr, 0, region.u.low, curve) > 2 ||
        QCU_cvec_at_parm(&end, nullptr, 0, region.u.high, curve) > 2)
        return false;
    // On a closed curve both ends can have the same position, and the region's own u values then
    // still tell them apart.
    start.t = region.u.low;
    end.t = region.u.high;
    dis_curve_data data{};
    // data keeps pointers to the local start and end, so it must not be used after this function
    // returns.
    DIS_init_curve_data(&data, &start, &end, nullptr, true, DIS_all_minima_mode, nullptr);
    const double no_box[6] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    const double p[3] = {point.x, point.y, point.z};
    dis_section_list* sections = DIS__cu_sections_generate(&data, no_box, p);
    if (sections == nullptr) return false;
    const int nv = DS_node_type(surface) == SPUN_SURF_nt ? quarter_turns(region.v) : 1;
    for (int i = 0; i < sections->count; ++i) {
        const dis_section& s = sections->sections[i];
        // Three sections of a spun surface over a full turn of v give 3 * 4 = 12 patches.
        for (const interval& v : equal_parts(region.v, nv))
            out.push_back(new_patch(surface, {s.t_low, s.t_high}, v, null_box, region));
    }
    DIS__free_section_list(sections);
    return true;
}

// The leaves of a coarse subdivision tree of the B-surface over the region
// (the region's part extracted first when it is narrower than the surface).
bool b_surface_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double angular = RES_angular();
    // Differences within the angular precision do not count, so a region that matches the whole
    // surface up to rounding avoids the extraction.
    const bool narrower = region.u.low > space.u.low + angular || region.u.high < space.u.high - angular ||
                          region.v.low > space.v.low + angular || region.v.high < space.v.high - angular;
    // part is either the surface itself or an extracted copy that belongs to this function;
    // comparing the two pointers at the end decides whether it is deleted.
    node* part = surface;
    if (narrower) {
        int flag = 0;
        part = CNS_extract_surface_region(surface, region.u, region.v, &flag, 3, 0);
        if (part == nullptr) return false;
    }
    CNS_tree_t tree = CNS_build_surface_tree(part, CNS_tree_coarse);
    bool made = false;
    if (tree != nullptr && *tree != nullptr) {
        const CNS_tree* t = *tree;
        for (int l = 0; l < t->n_leaves; ++l) {
            interval u{t->leaf_u_lo->values[l], t->leaf_u_hi->values[l]};
            interval v{t->leaf_v_lo->values[l], t->leaf_v_hi->values[l]};
            // Clipping keeps the patch inside the region: with u from 0.2 to 0.8, a leaf from 0 to
            // 0.5 becomes 0.2 to 0.5.
            u = {std::max(u.low, region.u.low), std::min(u.high, region.u.high)};
            v = {std::max(v.low, region.v.low), std::min(v.high, region.v.high)};
            const box b = t->leaf_boxes != nullptr ? t->leaf_boxes->values[l] : null_box;
            // The patch names the original surface, not part, because an extracted part is deleted
            // before this function returns.
            out.push_back(new_patch(surface, u, v, b, region));
        }
        // The leaf count must be read before the tree is deleted, and the tree goes before part,
        // which its deletion call still takes.
        made = t->n_leaves > 0;
        CNS_delete_surface_tree(part, tree, 1);
    }
    if (part != surface) GDS_delete_node(part);
    return made;
}

// State handed through the untyped data pointer to pe_patch. The same walk runs twice, first to
// count the patches and then to make them.
struct pe_walk {
    std::vector<dis_patch>* out;
    node* surface;
    const dis_region* region;
    bool count_only;
    int count;
};

// Returns 1 on every path, so a patch that is skipped looks the same to the walk as one that is
// kept.
int pe_patch(node* patch, double u_low, double u_high, double v_low, double v_high, int, int, int, void* data)
{
    auto* walk = static_cast<pe_walk*>(data);
    const dis_region& r = *walk->region;
    const double slack = RES_relative;
    const interval u{std::max(u_low, r.u.low), std::min(u_high, r.u.high)};
    const interval v{std::max(v_low, r.v.low), std::min(v_high, r.v.high)};
    // Patches outside the region come out with a negative width after clipping, and those merely
    // touching it with zero: 0 to 0.5 against a region from 0.5 to 1 leaves 0.5 to 0.5. Both are
    // dropped.
    if (u.high - u.low <= slack || v.high - v.low <= slack) return 1;
    ++walk->count;
    // The counting pass stops here, before the box is worked out.
    if (walk->count_only) return 1;
    box b = null_box;
    QSU_basic_patch_box(&b, reinterpret_cast<BASIC_PATCH_s*>(patch), 3, 16);
    walk->out->push_back(new_patch(walk->surface, u, v, b, r));
    return 1;
}

bool pe_surface_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region)
{
    node* tree = reinterpret_cast<const PE_SURF_s*>(surface)->approx;
    if (tree == nullptr) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // A direction with an unset end is walked over 0 to 1 instead.
    const interval u = space.u.low != NULL_DOUBLE && space.u.high != NULL_DOUBLE ? space.u : interval{0, 1};
    const interval v = space.v.low != NULL_DOUBLE && space.v.high != NULL_DOUBLE ? space.v : interval{0, 1};
    pe_walk walk{&out, surface, &region, true, 0};
    if (QSU_all_basic_patches_do(tree, 4, 4, 3, u.low, u.high, v.low, v.high, pe_patch, &walk) != 1) return false;
    // Room for the counted patches is reserved on top of those already in out, so the second pass
    // appends without reallocating.
    out.reserve(out.size() + static_cast<std::size_t>(walk.count));
    walk.count_only = false;
    walk.count = 0;
    return QSU_all_basic_patches_do(tree, 4, 4, 3, u.low, u.high, v.low, v.high, pe_patch, &walk) == 1;
}

// Declared ahead because offset_patches and patches_of call each other: the surface under an
// offset may be of any type, including another offset.
bool patches_of(std::vector<dis_patch>& out, node* surface, const dis_region& region, vector point);

// The patches of the underlying surface, made the offset's; their boxes
// grown by the offset and cut to the box of an approximation of the offset
// surface over each patch.
bool offset_patches(std::vector<dis_patch>& out, node* surface, const dis_region& region, vector point)
{
    const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
    if (offset->surface == nullptr) return false;
    // out may already hold other patches, so only those added from here on are turned into patches
    // of the offset surface.
    const std::size_t first = out.size();
    if (!patches_of(out, offset->surface, region, point)) return false;
    // The magnitude is used because a negative offset also moves points out of the box, just on
    // the other side.
    const double grow = std::fabs(offset->offset);
    for (std::size_t i = first; i < out.size(); ++i) {
        dis_patch& p = out[i];
        // Set before the box test, so that a patch without a box is also moved to the offset
        // surface.
        p.surface = surface;
        if (interval_is_null(p.box.x)) continue;
        // A point of the offset surface lies at the offset distance from its underlying point, so
        // growing by that much on each side still encloses it. An x range of 0 to 10 with offset
        // -2 becomes -2 to 12.
        p.box = {{p.box.x.low - grow, p.box.x.high + grow},
                 {p.box.y.low - grow, p.box.y.high + grow},
                 {p.box.z.low - grow, p.box.z.high + grow}};
        pwl_approximation approximation = PWL_empty_surface_approximation();
        const uvbox over{p.u_range.range, p.v_range.range};
        if (PWL_approximate_surface(&approximation, surface, &over) == 1) {
            box cut = null_box;
            // If the two boxes do not meet, or no approximation was made, the grown box is kept.
            if (MAT_box_intersect(cut, p.box, PWL_box_of_approximation(&approximation))) p.box = cut;
        }
        PWL_delete_approximation(&approximation);
    }
    return true;
}

// Appends to out. After a false return some patches may already have been added, and
// DIS__surface_patches then discards them all.
bool patches_of(std::vector<dis_patch>& out, node* surface, const dis_region& region, vector point)
{
    switch (DS_node_type(surface)) {
        case CYLINDER_nt:
        case CONE_nt:
        case SPHERE_nt: elementary_patches(out, surface, region); return true;
        case TORUS_nt: torus_patches(out, surface, region); return true;
        case BLENDED_EDGE_nt:
        case SWEPT_SURF_nt:
        case SPUN_SURF_nt: return curve_section_patches(out, surface, region, point);
        case B_SURFACE_nt: return b_surface_patches(out, surface, region);
        case PE_SURF_nt: return pe_surface_patches(out, surface, region);
        case OFFSET_SURF_nt: return offset_patches(out, surface, region, point);
        default: out.push_back(new_patch(surface, region.u, region.v, null_box, region)); return true;
    }
}

// All four ends must be set, because the cutting divides the widths. A range of zero width is
// accepted.
bool region_is_bounded(const dis_region& r)
{
    return r.u.low != NULL_DOUBLE && r.u.high != NULL_DOUBLE && r.v.low != NULL_DOUBLE && r.v.high != NULL_DOUBLE &&
           r.u.low <= r.u.high && r.v.low <= r.v.high;
}

}  // namespace

void DIS__set_surface_evaluation_fault(int fault) { evaluation_fault = fault; }

int DIS__svec_at_parms_with_differences(svec* out, vector* derivatives, int n_u, int n_v, double u, double v,
                                        node* surface, bool triangular, const char* file, const char* routine)
{
    const int status = evaluate(out, derivatives, n_u, n_v, u, v, surface, triangular);
    // Status 3 means the point was found without its derivatives, and is the one case the
    // differences can mend. Any other status, success included, goes back unchanged.
    if (status != 3 || derivatives == nullptr) return status;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double du = difference_step(u, space.u, space.u_start, space.u_end);
    const double dv = difference_step(v, space.v, space.v_start, space.v_end);
    svec at_u{}, at_v{};
    const int su = evaluation_fault == 2 ? 1 : evaluate(&at_u, nullptr, 0, 0, u + du, v, surface, false);
    const int sv = evaluation_fault == 2 ? 1 : evaluate(&at_v, nullptr, 0, 0, u, v + dv, surface, false);
    // Each neighbouring point must have been evaluated with status 0 or 2 and have a position;
    // otherwise a difference would be built on nothing.
    if ((su != 0 && su != 2) || (sv != 0 && sv != 2) || vector_is_null(at_u.pvec) || vector_is_null(at_v.pvec)) {
        // The point itself was evaluated: the answer stays the first one (3,
        // no derivatives), not a failed evaluation.
        ERR_report(module_name, file, routine, ERR_warning, 0, "We're probably about to crash");
        return status;
    }
    derivatives[0] = out->pvec;
    // If a step of 0.001 in u moves the point by (0.002, 0, 0), the derivative is (2, 0, 0).
    if (n_u >= 1) derivatives[1] = (1.0 / du) * (at_u.pvec - out->pvec);
    // The first v derivative follows the n_u + 1 entries for u. With n_u = 1 that is index 2,
    // where DIS__sample_patch reads it.
    if (n_v >= 1) derivatives[n_u + 1] = (1.0 / dv) * (at_v.pvec - out->pvec);
    return 0;
}

int safe_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                       bool triangular)
{
    return DIS__svec_at_parms_with_differences(out, derivatives, n_u, n_v, u, v, surface, triangular, file_label,
                                               "safe_svec_at_parms");
}

// A seam on either side overrides: other with bounded gives 1, other with seam gives 0.
int DIS__end_codes_other(int a, int b)
{
    return a != DIS_end_seam && b != DIS_end_seam && (a == DIS_end_other || b == DIS_end_other) ? 1 : 0;
}

// A true flag makes any code a seam. Without it, each code except a seam becomes a period, a
// bounded end included.
int DIS__end_code_seam(int code, bool flag) { return code == DIS_end_seam || flag ? DIS_end_seam : DIS_end_period; }

// Bounded wins over everything, and period is neutral and yields the other code, so period with
// seam gives seam. Two different codes that remain, such as seam and other, give bounded.
int DIS__combine_end_codes(int a, int b)
{
    if (a == DIS_end_bounded || b == DIS_end_bounded) return DIS_end_bounded;
    if (a == DIS_end_period) return b;
    if (b == DIS_end_period) return a;
    return a == b ? a : DIS_end_bounded;
}

dis_patch_set* DIS__surface_patches(dis_surface_data* data, vector point)
{
    node* surface = DIS_surface_data_surface(data);
    const dis_region* region = DIS_surface_data_region(data);
    // An unbounded or reversed region is turned down quietly, while a failure to make patches is
    // reported below. Both return null.
    if (surface == nullptr || region == nullptr || !region_is_bounded(*region)) return nullptr;
    std::vector<dis_patch> patches;
    if (!patches_of(patches, surface, *region, point) || patches.empty()) {
        ERR_report(module_name, file_label, "DIS__surface_patches", ERR_mild_internal, 0,
                   "Failed to make patches for $=node", surface);
        return nullptr;
    }
    const int n = static_cast<int>(patches.size());
    auto* set = static_cast<dis_patch_set*>(DS_alloc(static_cast<int>(sizeof(dis_patch_set)), 2, nullptr));
    set->count = n;
    set->patches = static_cast<dis_patch*>(DS_alloc(static_cast<int>(sizeof(dis_patch)) * n, 2, nullptr));
    set->in_play = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) {
        set->patches[i] = patches[static_cast<std::size_t>(i)];
        // in_play holds indices into patches, at first all of them in order, so patches can be
        // taken out of play without moving the array.
        set->in_play[i] = i;
    }
    set->n_in_play = n;
    set->sampled = false;
    return set;
}

bool DIS__sample_patch(dis_patch* patch, int u_level, int v_level)
{
    // Levels are powers of two and must not be negative. Levels 2 and 1 give 4 by 2 cells and 5 *
    // 3 = 15 samples.
    const int nu = 1 << u_level, nv = 1 << v_level;
    const int n = (nu + 1) * (nv + 1);
    const interval u = patch->u_range.range, v = patch->v_range.range;
    auto* samples =
        static_cast<dis_patch_sample*>(DS_alloc(static_cast<int>(sizeof(dis_patch_sample)) * n, 2, nullptr));
    const double du = (u.high - u.low) / nu, dv = (v.high - v.low) / nv;
    const bool b_surface = DS_node_type(patch->surface) == B_SURFACE_nt;
    const double u_mid = 0.5 * (u.low + u.high), v_mid = 0.5 * (v.low + v.high);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            // The last sample takes the exact end of the range, so that accumulated rounding
            // cannot place it outside the patch.
            const double pu = i == nu ? u.high : u.low + i * du;
            const double pv = j == nv ? v.high : v.low + j * dv;
            // Rows run along u: with 4 cells in u, the sample at i = 2, j = 1 has index 1 * 5 + 2
            // = 7.
            dis_patch_sample& s = samples[j * (nu + 1) + i];
            vector d[3] = {};
            int status = 0;
            // The two flags are true for samples in the lower half of the patch, so its opposite
            // edges are evaluated with opposite hands. While a fault is set, B-surfaces take the
            // other branch, where the fault has its effect.
            if (b_surface && evaluation_fault == 0)
                status = QSU_handed_svec_at_parms(&s.point, d, 1, 1, pu, pv, patch->surface, true, pu < u_mid,
                                                  pv < v_mid);
            else
                status = safe_svec_at_parms(&s.point, d, 1, 1, pu, pv, patch->surface, true);
            // One failed sample abandons the new grid, and the patch keeps whatever samples and
            // levels it had.
            if (status != 0) {
                DS_free(samples);
                return false;
            }
            // Each sample carries the patch's surface and the exact grid parameters, whatever the
            // evaluation left there.
            s.point.surface = patch->surface;
            s.point.u = pu;
            s.point.v = pv;
            s.su = d[1];
            s.sv = d[2];
        }
    // The old grid is released only once the new one is complete.
    if (patch->samples != nullptr) DS_free(patch->samples);
    patch->samples = samples;
    patch->u_level = u_level;
    patch->v_level = v_level;
    patch->u_cells = nu;
    patch->v_cells = nv;
    patch->n_samples = n;
    patch->u_width = u.high - u.low;
    patch->v_width = v.high - v.low;
    patch->u_step = du;
    patch->v_step = dv;
    return true;
}

void DIS__free_patch_set(dis_patch_set* set)
{
    // Null is accepted, so the result of a failed DIS__surface_patches can be passed straight in.
    if (set == nullptr) return;
    // Runs over count, not n_in_play, so that patches no longer in play lose their samples too.
    // The sample pointers live in the patches array, which must therefore be freed after them.
    for (int i = 0; i < set->count; ++i)
        if (set->patches[i].samples != nullptr) DS_free(set->patches[i].samples);
    DS_free(set->patches);
    DS_free(set->in_play);
    DS_free(set);
}
