// Self-intersection of PE curves and surfaces over the hull trees of their
// approximations: every unordered pair of pieces is visited once, pairs
// whose hulls are apart and neighbouring pairs pass, and the remaining
// pairs have the true geometry of their two pieces intersected.
//
// Invariants:
//  - each walk callback answers 1 to go on and 0 to stop;
//  - each pair works in a temporary frame of its own, cleared before the
//    next pair (an unwind included), so temporary storage after a check is
//    what it was before;
//  - a curve's seam pair and a surface's collapsed sides and shape are
//    decided before any hull test;
//  - a failure ends as fault 59 "Invalid geometry for node: $node".
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <cmath>

namespace {

constexpr const char* module_name = "GCH";
// Nodes with this attribute are left out of the hull walks, because the walks rely on the
// approximation to tell which pieces lie where.
constexpr int bad_approximation_attribute = 8019;  // "ZEL/RADA_BAD_FG"
// The walks, hulls and boxes of curve segments all take this order and dimension, so they must
// change together.
constexpr int segment_order = 4;
constexpr int segment_dimension = 3;

const void* address(const void* p) { return p; }
node* as_node(void* n) { return static_cast<node*>(n); }

// Answers false for a null node and when no definition of this attribute type is found, so callers
// may pass an internal geometry that is missing.
bool carries_bad_approximation(node* n)
{
    if (n == nullptr) return false;
    const ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(bad_approximation_attribute);
    return definition != nullptr && ASS_find_attrib(n, definition) != nullptr;
}

bool same_parameter(double a, double b) { return std::fabs(a - b) <= RES_relative; }

// The smallest box holding both. A null box, recognised by its x interval alone, adds nothing, so
// two null boxes give a null box. For example, x intervals [0, 2] and [1, 5] give [0, 5].
box united(box a, box b)
{
    if (interval_is_null(a.x)) return b;
    if (interval_is_null(b.x)) return a;
    return {{std::fmin(a.x.low, b.x.low), std::fmax(a.x.high, b.x.high)},
            {std::fmin(a.y.low, b.y.low), std::fmax(a.y.high, b.y.high)},
            {std::fmin(a.z.low, b.z.low), std::fmax(a.z.high, b.z.high)}};
}

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

struct curve_walk {
    bool result = true;
    // Position of the outer piece in the walk, compared with the inner walk's own count to visit
    // each unordered pair once.
    int outer_index = 0;
    PE_CURVE_s* curve;
    bool closed;
};

// One outer piece held fixed while the whole approximation is walked again for its partners. A new
// one is made for each outer piece, so the inner count restarts at zero.
struct segment_pair {
    curve_walk* walk;
    const HULL_s* hull;
    BASIC_SEGMENT_s* segment;
    double t0, t1;
    int inner_count = 0;
};

// The curve at t, or false.
bool point_at(vector& out, node* curve, double t)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return false;
    out = c.pvec;
    return true;
}

// Whether the two pieces of the curve meet: false (pass) when nothing is
// found or the intersector cannot tell.
bool pieces_meet(PE_CURVE_s* curve, BASIC_SEGMENT_s* first, double t0, double t1, BASIC_SEGMENT_s* second, double s0,
                 double s1, box region)
{
    int status = 0;
    // Both trimmed curves are temporary and are never deleted here; the frame opened by the pair
    // callback reclaims them.
    PE_CURVE_s* inner = CNS_pe_curve_segment(&status, curve, as_node(second), s0, s1, DS_temporary);
    PE_CURVE_s* outer = CNS_pe_curve_segment(&status, curve, as_node(first), t0, t1, DS_temporary);
    // A piece that cannot be built, or an end that cannot be evaluated below, counts as meeting,
    // so the pair fails.
    if (inner == nullptr || outer == nullptr) return true;
    cvec ends[4]{};
    node* pieces[2] = {as_node(inner), as_node(outer)};
    // Ends 0 and 1 belong to the inner piece and 2 and 3 to the outer: i / 2 picks the piece and i
    // % 2 its end, so i = 3 is the outer piece at parameter 1.
    for (int i = 0; i < 4; ++i)
        if (QCU_cvec_at_parm(&ends[i], nullptr, 0, i % 2 == 0 ? 0.0 : 1.0, pieces[i / 2]) == 4) return true;
    ICC_result results{};
    const int found = ICC_intersect_bcurves(&results, {&ends[0], &ends[1]}, {&ends[2], &ends[3]}, nullptr, region,
                                            nullptr);
    // The verdict needs just the return code, so the results are released before it is read.
    ICC_free_results(&results);
    return !(found == 0 || found == 4);
}

// One pair: true when it passes.
bool segment_pair_passes(segment_pair& p, BASIC_SEGMENT_s* segment, double s0, double s1)
{
    curve_walk& w = *p.walk;
    const HULL_s* hull = CNS_ensure_seg_hull(segment, segment_order, segment_dimension);
    // The first piece of a closed curve touches the last one at the seam, which the intersector
    // would find as a meeting. The pair is therefore judged by whether the curve's two end points
    // coincide. This must precede the ordering test, since a curve of one piece has both indices
    // at 0.
    if (w.outer_index == 0 && w.closed && std::fabs(s1 - 1.0) <= RES_linear()) {
        vector a{}, b{};
        if (!point_at(a, as_node(w.curve), p.t0) || !point_at(b, as_node(w.curve), s1)) return false;
        return GCH__points_coincide(a, b);
    }
    // Passes a piece paired with itself or with an earlier one. With three pieces, outer 0 goes on
    // to test 1 and 2, outer 1 tests 2, and outer 2 tests none.
    if (!(w.outer_index < p.inner_count)) return true;
    // Neighbours share an end point, which is no fault. Outer [0.25, 0.5] and inner [0.5, 0.75]
    // pass because t1 equals s0.
    if (same_parameter(p.t0, s1) || same_parameter(p.t0, s0) || same_parameter(p.t1, s0)) return true;
    // Clash code 2 means the hulls are apart. Without both hulls nothing can be ruled out, and the
    // pair goes on to the true geometry.
    if (p.hull != nullptr && hull != nullptr && CNS_hulls_clash(p.hull, hull) == 2) return true;
    box outer_box = null_box, inner_box = null_box;
    CNS_ensure_seg_box(&outer_box, p.segment, segment_order, segment_dimension);
    CNS_ensure_seg_box(&inner_box, segment, segment_order, segment_dimension);
    return !pieces_meet(w.curve, p.segment, p.t0, p.t1, segment, s0, s1, united(outer_box, inner_box));
}

int segment_pair_test(node* segment, double s0, double s1, int, int, void* data)
{
    auto& p = *static_cast<segment_pair*>(data);
    bool passes = true;
    {
        const DS_temp_scope frame;
        if (DS_node_type(segment) == BASIC_SEGMENT_nt)
            passes = segment_pair_passes(p, reinterpret_cast<BASIC_SEGMENT_s*>(segment), s0, s1);
    }
    // Counted for nodes of other types too, as the outer walk does, so that the two indices stay
    // comparable.
    ++p.inner_count;
    if (passes) return 1;
    p.walk->result = false;
    return 0;
}

int curve_top_test(node* segment, double t0, double t1, int, int, void* data)
{
    auto& w = *static_cast<curve_walk*>(data);
    if (DS_node_type(segment) != BASIC_SEGMENT_nt) {
        ++w.outer_index;
        return 1;
    }
    auto* s = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    segment_pair p{&w, CNS_ensure_seg_hull(s, segment_order, segment_dimension), s, t0, t1};
    // A null-safe restart is not needed: the inner walk covers the full range 0 to 1 each time,
    // and the index test drops the pairs already seen.
    const int walked = QCU_all_basic_segs_do(w.curve->approx, segment_order, segment_dimension, 0.0, 1.0,
                                             segment_pair_test, &p);
    if (walked == 0) return 0;  // the pair's verdict is already in the walk's flag
    if (walked == 1) {
        ++w.outer_index;
        return 1;
    }
    ERR_report(module_name, "GCH_CURVES", "top_test", ERR_mild_internal, 0, "Unexpected return - stop traverse");
    w.result = false;
    return 0;
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

struct surface_walk {
    bool result = true;
    int outer_index = 0;
    PE_SURF_s* surface;
    // Must be filled before the walk starts, as the patch pairs read the collapsed sides from it.
    QSU_pe_shape_t shape;
};

struct patch_pair {
    surface_walk* walk;
    const HULL_s* hull;
    BASIC_PATCH_s* patch;
    double u0, u1, v0, v1;
    int inner_count = 0;
};

// Takes the hull already on the patch and builds none, unlike the segment side. Null means that
// the pair cannot be passed by its hulls.
const HULL_s* hull_of(BASIC_PATCH_s* patch)
{
    const HULL_s* h = patch->hull;
    return h != nullptr && DS_node_type(reinterpret_cast<const node*>(h)) == HULL_nt ? h : nullptr;
}

bool patch_pair_passes(patch_pair& p, BASIC_PATCH_s* patch, double u0, double u1, double v0, double v1)
{
    const surface_walk& w = *p.walk;
    const QSU_pe_shape_t& shape = w.shape;
    const double L = RES_linear();
    if (!(w.outer_index < p.inner_count)) return true;
    // Patches along a collapsed side all reach the same point, however far apart they are in the
    // other parameter. With u = 0 collapsed, patches over v [0, 0.25] and [0.75, 1] that both
    // start at u = 0 meet there legitimately. The next three lines do the same for the other
    // sides.
    if (shape.u_start_degenerate && std::fabs(p.u0) <= L && std::fabs(u0) <= L) return true;
    if (shape.v_start_degenerate && std::fabs(p.v0) <= L && std::fabs(v0) <= L) return true;
    if (shape.u_end_degenerate && std::fabs(p.u1 - 1.0) <= L && std::fabs(u1 - 1.0) <= L) return true;
    if (shape.v_end_degenerate && std::fabs(p.v1 - 1.0) <= L && std::fabs(v1 - 1.0) <= L) return true;
    // Parameter rectangles that touch or overlap within the tolerance are neighbours, corners
    // included: u and v [0, 0.25] against u and v [0.25, 0.5] passes.
    if (u1 + L >= p.u0 && u0 - L <= p.u1 && v1 + L >= p.v0 && v0 - L <= p.v1) return true;
    const HULL_s* hull = hull_of(patch);
    if (p.hull != nullptr && hull != nullptr && CNS_hulls_clash(p.hull, hull) == 2) return true;
    const box region = united(p.patch->patch_box, patch->patch_box);
    int status = 0;
    PE_SURF_s* inner = CNS_pe_surf_region(&status, w.surface, as_node(patch), u0, u1, v0, v1, DS_temporary);
    PE_SURF_s* outer =
        CNS_pe_surf_region(&status, w.surface, as_node(p.patch), p.u0, p.u1, p.v0, p.v1, DS_temporary);
    // A region that cannot be built fails the pair, whereas an intersector failure below lets it
    // pass.
    if (inner == nullptr || outer == nullptr) return false;
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int found =
        ISS_intersect(&results, &isolated, &terminators, as_node(outer), as_node(inner), region, 3, nullptr, nullptr);
    return found == ISS_code_none || found == ISS_code_failure;
}

int patch_pair_test(node* patch, double u0, double u1, double v0, double v1, int, int, int, void* data)
{
    auto& p = *static_cast<patch_pair*>(data);
    bool passes = true;
    {
        const DS_temp_scope frame;
        if (DS_node_type(patch) == BASIC_PATCH_nt)
            passes = patch_pair_passes(p, reinterpret_cast<BASIC_PATCH_s*>(patch), u0, u1, v0, v1);
    }
    ++p.inner_count;
    if (passes) return 1;
    p.walk->result = false;
    return 0;
}

int surface_top_test(node* patch, double u0, double u1, double v0, double v1, int, int, int, void* data)
{
    auto& w = *static_cast<surface_walk*>(data);
    if (DS_node_type(patch) != BASIC_PATCH_nt) {
        ++w.outer_index;
        return 1;
    }
    auto* b = reinterpret_cast<BASIC_PATCH_s*>(patch);
    patch_pair p{&w, hull_of(b), b, u0, u1, v0, v1};
    const int walked = QSU_all_basic_patches_do(w.surface->approx, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, patch_pair_test, &p);
    if (walked == 0) return 0;
    if (walked == 1) {
        ++w.outer_index;
        return 1;
    }
    // Any return other than 0 or 1 leaves the pairs only partly visited, so the surface is failed
    // and not assumed good.
    ERR_report(module_name, "GCH_SURFACES", "top_test", ERR_mild_internal, 0, "Unexpected return - stop traverse");
    w.result = false;
    return 0;
}

}  // namespace

bool GCH__pe_curve_geometry(node* curve)
{
    auto* pe = reinterpret_cast<PE_CURVE_s*>(curve);
    bool skip = carries_bad_approximation(curve);
    if (pe->type == 'I' && DS_node_type(pe->data) == INT_PE_DATA_nt) {
        const int kind = reinterpret_cast<INT_PE_DATA_s*>(pe->data)->geom_type;
        // The internal geometry is a variable-length tail, so its length is checked before the
        // first entry is read.
        node* internal = DS_variable_length(curve) > 0 ? pe->internal_geom[0] : nullptr;
        skip = skip || kind == 5 || (kind == 1 && carries_bad_approximation(internal));
    }
    if (skip) return true;
    curve_walk walk{true, 0, pe, QCU_classify_curve(curve) != 2};
    {
        // The frame closes before the fault is reported, since under a trap the report does not
        // return.
        const DS_temp_scope frame;
        QCU_all_basic_segs_do(pe->approx, segment_order, segment_dimension, 0.0, 1.0, curve_top_test, &walk);
    }
    if (walk.result) return true;
    GCH__report(59, "Invalid geometry for node: $node", address(curve));
    return false;
}

bool GCH__pe_coi_hulls(node* surface)
{
    auto* pe = reinterpret_cast<PE_SURF_s*>(surface);
    surface_walk walk{true, 0, pe, {}};
    {
        const DS_temp_scope frame;
        QSU_pe_shape(&walk.shape, pe);
        const QSU_pe_shape_t& s = walk.shape;
        // A surface closed in either direction, or with collapsed sides in both directions, fails
        // without a walk. Collapsed u start and u end alone still go on to the patch pairs.
        if (s.u_closed || s.v_closed || ((s.u_start_degenerate || s.u_end_degenerate) &&
                                         (s.v_start_degenerate || s.v_end_degenerate))) {
            walk.result = false;
        } else if (!carries_bad_approximation(surface)) {
            QSU_all_basic_patches_do(pe->approx, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, surface_top_test, &walk);
            // A clash found by the walk is reported as an internal error as well as by the fault
            // below; a shape rejected above gets just the fault.
            if (!walk.result)
                ERR_report(module_name, "GCH_SURFACES", "GCH__pe_coi_hulls", ERR_mild_internal, 0,
                           "Illegal PE surface - self intersects ");
        }
    }
    if (walk.result) return true;
    GCH__report(59, "Invalid geometry for node: $node", address(surface));
    return false;
}
