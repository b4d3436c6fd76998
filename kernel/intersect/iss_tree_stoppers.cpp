// The stoppers of the general method's trees: whether both surfaces can
// pass through a box, how small a box must be before it is a leaf, when a
// tree grows too big, and when one relaxed point ends a tree.
//
// Invariants: the user value is the search's `ISS_G_context`; the single-
// point byte, once set, drops every later box of the tree; a leaf is
// counted once; temporary nodes made by a parametric stopper are cleared
// before it returns, and the silhouette copy gets its own surface back.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_SPECIFIC_TREE";
constexpr int ISS_patch_eph_class = 56;

ISS_G_context* as_context(void* user) { return static_cast<ISS_G_context*>(user); }

vector centre_of(const box& b)
{
    return {0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
}

// The longest of the three sides is what the stoppers compare with a size limit, so a thin box
// keeps dividing until its long side is small enough too.
double largest_side(const box& b)
{
    return std::max({b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
}

// The leaf count goes up; past the cap the tree is abandoned with what it
// has (the leaf stands).
int make_leaf(ISS_G_context* c, bool wall)
{
    // The comparison with the cap comes after the increment, so with a cap of 100 it is leaf 101
    // that raises the warning. That leaf still returns 0, and the byte set here makes
    // ISS__tree_stopper answer 2 for each box after it. The null pair tells this ending from one
    // where a relaxed point was found.
    ++c->leaf_count;
    const int cap = wall ? ISS_G_wall_leaf_cap : ISS_G_region_leaf_cap;
    if (c->leaf_count > cap) {
        ERR_report(module_name, file_label, "ISS__tree_stopper", ERR_warning, 0,
                   wall ? "2d bisection has become too big" : "3d bisection has become too big");
        c->single_point = 1;
        c->single_pair = nullptr;
    }
    return 0;
}

// Whether the patch box meets the region grown by `RES_linear`.
bool meets_region(const box& patch, const box& region, double linear)
{
    // One separated axis is enough to reject the patch. Boxes that only touch, or whose gap is no
    // more than the tolerance, still meet.
    const interval p[3] = {patch.x, patch.y, patch.z};
    const interval r[3] = {region.x, region.y, region.z};
    for (int k = 0; k < 3; ++k)
        if (p[k].low > r[k].high + linear || p[k].high < r[k].low - linear) return false;
    return true;
}

// Used by both parametric stoppers. Unlike make_leaf it has no cap, and it widens the working box
// to take in the leaf, so later region and side tests in the tree read the larger box.
int parametric_leaf(ISS_G_context* c, const box& b)
{
    ++c->leaf_count;
    c->working_box = ISS__unite_boxes(c->working_box, b);
    return 0;
}

// Puts a silhouette's own underlying surface back when the scope ends.
class silhouette_surface_swap {
public:
    // The old surface is read in the initialiser list, before the body overwrites it. Copying is
    // deleted because a second object would write the surface back at another time.
    silhouette_surface_swap(SILH_SURF_s* silhouette, node* stand_in) : silhouette_(silhouette), own_(silhouette->surface)
    {
        silhouette_->surface = stand_in;
    }
    ~silhouette_surface_swap() { silhouette_->surface = own_; }
    silhouette_surface_swap(const silhouette_surface_swap&) = delete;
    silhouette_surface_swap& operator=(const silhouette_surface_swap&) = delete;

private:
    SILH_SURF_s* silhouette_;
    node* own_;
};

// When the first svec is null or on another surface, the second is returned without its surface
// being compared. It may be null, so callers test the result.
svec* first_on(svec* a, svec* b, node* surface) { return a != nullptr && a->surface == surface ? a : b; }

// The one-patch PARASURF over a copy of the patch that stands in for the
// silhouette's underlying surface during one stopper call.
node* one_patch_parasurf(node* patch, int u_order, int v_order, int dimension)
{
    // The patch is copied first, then wrapped as a 1 by 1 grid, a CPS and a PARASURF. Every node
    // is DS_temporary, so the caller must hold a DS_temp_scope for as long as the result is in
    // use.
    node* copy = GDS__copy_patch_tree(patch, DS_temporary);
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(static_cast<short>(dimension), 1, 1, static_cast<short>(u_order),
                                                   static_cast<short>(v_order), &copy, nullptr, 'V', DS_temporary);
    CPS_s* cps = GDS_create_cps(bezier, nullptr, '+', DS_temporary);
    return reinterpret_cast<node*>(GDS_create_parasurf(cps, 0, 0, '+', DS_temporary));
}
}  // namespace

box ISS__unite_boxes(const box& a, const box& b)
{
    return {{std::min(a.x.low, b.x.low), std::max(a.x.high, b.x.high)},
            {std::min(a.y.low, b.y.low), std::max(a.y.high, b.y.high)},
            {std::min(a.z.low, b.z.low), std::max(a.z.high, b.z.high)}};
}

bool ISS__surfaces_reach_box(node* surface_1, node* surface_2, const box& b)
{
    // An answer of 2 from COI_surface_box means the surface misses the box. A blended edge given
    // first is moved to second place, so a miss by the other surface settles the matter without
    // testing the blend.
    node* first = surface_1;
    node* second = surface_2;
    if (surface_1 != nullptr && DS_node_type(surface_1) == BLENDED_EDGE_nt) std::swap(first, second);
    return COI_surface_box(first, b, NULL_DOUBLE) != 2 && COI_surface_box(second, b, NULL_DOUBLE) != 2;
}

bool ISS__located_pair_in_box(const ISS_svec_pair* located, const box& b, int surface_number)
{
    // The guard bounds the walk, so a list that loops back on itself still ends.
    long guard = 0;
    for (const ISS_svec_pair* p = located; p != nullptr && guard < 10000000L; p = p->next, ++guard) {
        if (p->svec_1 == nullptr || p->svec_2 == nullptr) continue;
        // A pair with side 3 counts for either surface; one with side 1 or 2 counts only for the
        // surface of that number.
        if (p->side != surface_number && p->side != 3) continue;
        // The point tested is midway between the two svecs, whereas the other two pair tests use
        // the svec on the given surface.
        if (COI_pvec_in_box(ISS_G_mid_point(p->svec_1, p->svec_2), b, NULL_DOUBLE)) return true;
    }
    return false;
}

bool ISS__extra_pair_in_box(node* surface, const box& b, const ISS_given_data* known)
{
    if (known == nullptr) return false;
    long guard = 0;
    for (const ISS_given_pair* p = known->given_pairs; p != nullptr && guard < 10000000L; p = p->next, ++guard) {
        const svec* s = first_on(p->svec_1, p->svec_2, surface);
        if (s != nullptr && COI_pvec_in_box(s->pvec, b, NULL_DOUBLE)) return true;
    }
    return false;
}

bool ISS__pursuit_pair_in_box(node* surface, const box& b, const ISS_svec_pair* pairs)
{
    long guard = 0;
    for (const ISS_svec_pair* p = pairs; p != nullptr && guard < 10000000L; p = p->next, ++guard) {
        const svec* s = first_on(p->svec_1, p->svec_2, surface);
        if (s != nullptr && COI_pvec_in_box(s->pvec, b, NULL_DOUBLE)) return true;
    }
    return false;
}

bool set_up_surf_scale(double* size, node* surface, const box& b, ISS_G_context* context, int surface_number)
{
    // The size returned is the side below which a box need not be divided for this surface. The
    // result is true only when a located isolated point lies in the box and no given or terminator
    // pair does.
    const double minimum = context->linear;
    const double maximum = context->growth_margin;
    *size = minimum;
    double scale = 0.0;
    const int answer = QSU_scale_in_box(&scale, surface, b);
    // A known scale is clamped between the two bounds. With bounds 0.001 and 1, a scale of 0.0002
    // gives 0.001, 0.3 stays as it is, and 5 gives 1.
    if (answer == 0) {
        *size = scale < minimum ? minimum : (scale >= maximum ? maximum : scale);
        return false;
    }
    // Any answer other than 0 or 1 leaves the size at the minimum set above.
    if (answer != 1) return false;
    // With answer 1 the known points decide. A given or terminator pair in the box allows the
    // largest size, and the isolated points are then not searched.
    bool located = false;
    const ISS_lists* lists = context->lists;
    if (ISS__extra_pair_in_box(surface, b, context->given_data) ||
        (lists != nullptr && ISS__pursuit_pair_in_box(surface, b, lists->terminator_points))) {
        *size = maximum;
    } else {
        *size = minimum;
        located = lists != nullptr && ISS__located_pair_in_box(lists->isolated_points, b, surface_number);
    }
    const int type = DS_node_type(surface);
    // This replaces the size chosen above but leaves the located flag as it was, so the caller's
    // choice between the two sizes still sees it.
    if (context->pe && (type == CPS_nt || type == PARASURF_nt)) {
        *size = 0.1 * maximum;
        ERR_report(module_name, file_label, "set_up_surf_scale", ERR_warning, 0,
                   "Temporary fudge for parametric degeneracies");
    }
    return located;
}

bool ISS__relax_box_centre(const box& b, ISS_G_context* context)
{
    const vector c = centre_of(b);
    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, context->surface_1, c, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimate.second, context->surface_2, c, 0, NULL_DOUBLE);
    svec a{}, s{};
    int status = 0;
    // The second mode is tried only if the first fails, from the same estimate.
    const bool relaxed = REL_to_two_surfaces(&a, &s, &status, 3, &estimate) ||
                         REL_to_two_surfaces(&a, &s, &status, 0, &estimate);
    if (!relaxed) return false;
    const vector m = ISS_G_mid_point(&a, &s);
    // The relaxed point is held to the working box, not to the box whose centre started it, so it
    // may lie in a neighbouring box.
    if (!COI_pvec_in_box(m, context->working_box, NULL_DOUBLE)) return false;
    // A point already among the isolated points is refused; otherwise the tree would end on
    // something the search already has.
    const ISS_lists* lists = context->lists;
    long guard = 0;
    for (const ISS_svec_pair* p = lists != nullptr ? lists->isolated_points : nullptr; p != nullptr && guard < 10000000L;
         p = p->next, ++guard)
        if (p->svec_1 != nullptr && p->svec_2 != nullptr &&
            ISS__points_coincide(ISS_G_mid_point(p->svec_1, p->svec_2), m, context->linear))
            return false;
    // The svecs relaxed above are locals, so the pair gets new ones built from their values and
    // can outlive this call.
    auto* pair = static_cast<ISS_svec_pair*>(DS_alloc(sizeof(ISS_svec_pair), 2, nullptr));
    pair->svec_1 = QCU_new_svec(a.surface, a.pvec, a.u, a.v);
    pair->svec_2 = QCU_new_svec(s.surface, s.pvec, s.u, s.v);
    // Set last, once the pair is complete. The current box becomes a leaf through the caller, and
    // the boxes after it are dropped.
    context->single_point = 1;
    context->single_pair = pair;
    return true;
}

int ISS__tree_stopper(const box* b, void* user)
{
    // The answers are 0 for a leaf, 1 to divide the box and 2 to drop it.
    ISS_G_context* c = as_context(user);
    if (c->single_point) return 2;
    if (!ISS__surfaces_reach_box(c->surface_1, c->surface_2, *b)) return 2;
    const bool wall = c->check_closure != 0;
    bool tried = false;
    bool found = false;
    // Relaxing is tried on each box that gets this far until one succeeds, and not at all for wall
    // trees.
    if (!wall && c->given_data != nullptr && c->given_data->kind == 1) {
        tried = true;
        found = ISS__relax_box_centre(*b, c);
    }
    double s1 = 0.0, s2 = 0.0;
    const bool a = set_up_surf_scale(&s1, c->surface_1, *b, c, 1);
    const bool d = set_up_surf_scale(&s2, c->surface_2, *b, c, 2);
    // The finer size normally wins. A located point usually brings the minimum with it, so when
    // just one surface has one and no relaxing was tried, the larger size is taken: 0.001 and 0.3
    // give 0.3, but 0.001 if relaxing was tried. When both have one, a tenth of the growth margin
    // applies.
    double limit = std::min(s1, s2);
    if (a && d)
        limit = 0.1 * c->growth_margin;
    else if (a != d && !tried)
        limit = std::max(s1, s2);
    // A relaxed point makes the box a leaf whatever its size.
    if (!found && largest_side(*b) > limit) return 1;
    return make_leaf(c, wall);
}

int ISS__parametric_tree_stopper(node* patch, int u_order, int v_order, int dimension, unsigned char, box b,
                                 int level, void* user)
{
    ISS_G_context* c = as_context(user);
    // The mark is removed as the patch is dropped, so it drops the patch once only.
    if (c->other_not_pe && DS_find_ephemeral(patch, ISS_patch_eph_class) != nullptr) {
        DS_free_any_ephemeral(patch, ISS_patch_eph_class);
        return 2;
    }
    if (!meets_region(b, c->working_box, c->linear)) return 2;
    // Opened before the swap, so it closes after it: the silhouette has its own surface back
    // before the temporary nodes go.
    DS_temp_scope scope;
    node* clash = c->other_surface;
    const bool silhouette = c->silhouette_copied && c->silhouette_copy != nullptr;
    if (silhouette) {
        auto* copy = reinterpret_cast<SILH_SURF_s*>(c->silhouette_copy);
        // The copy gets its own surface back however the box test ends:
        // an unwind through it would otherwise leave the copy on a
        // temporary surface about to be freed.
        const silhouette_surface_swap swap(copy, one_patch_parasurf(patch, u_order, v_order, dimension));
        if (COI_surface_box(c->silhouette_copy, b, NULL_DOUBLE) == 2) return 2;
    } else if (COI_surface_box(clash, b, NULL_DOUBLE) == 2) {
        return 2;
    }
    // Above this depth a patch that reaches the other surface is always divided, however small its
    // box.
    if (level < c->pe_depth_limit) return 1;
    if (c->other_not_pe && !silhouette) {
        double scale = 0.0;
        double size = c->linear;
        // Here a known scale has a lower bound but no upper one, unlike in set_up_surf_scale.
        switch (QSU_scale_in_box(&scale, c->other_surface, b)) {
        case 0: size = std::max(scale, c->linear); break;
        case 1: size = 0.1 * c->growth_margin; break;
        default: size = c->linear; break;
        }
        return largest_side(b) <= size ? parametric_leaf(c, b) : 1;
    }
    // This bounds the depth when the side test below keeps failing. With a limit of 4, levels 4 to
    // 8 take the side test and level 9 is a leaf regardless.
    if (level >= c->pe_depth_limit + 5) return parametric_leaf(c, b);
    const box& r = c->working_box;
    // Each axis is compared on its own. A region 0.01 wide in x accepts a patch box up to 0.9 wide
    // in x, while a region flat on an axis accepts only a box that is flat there too.
    if (b.x.high - b.x.low <= 90.0 * (r.x.high - r.x.low) && b.y.high - b.y.low <= 90.0 * (r.y.high - r.y.low) &&
        b.z.high - b.z.low <= 90.0 * (r.z.high - r.z.low))
        return parametric_leaf(c, b);
    ERR_report(module_name, file_label, "ISS__parametric_tree_stopper", ERR_warning, 0,
               "SIDE test test => non - leaf");
    return 1;
}

int ISS__pe_tree_stopper(node* patch, int u_order, int v_order, int dimension, unsigned char whole, box b, int,
                         void* user)
{
    ISS_G_context* c = as_context(user);
    if (!meets_region(b, c->working_box, c->linear)) return 2;
    const bool reach = c->silhouette_copied && c->silhouette_copy != nullptr
                           ? ISS__silhouette_patch_test(c->silhouette_copy, patch, u_order, v_order, dimension, b)
                           : COI_surface_box(c->other_surface, b, NULL_DOUBLE) != 2;
    if (!reach) return 2;
    // No size or depth is consulted: the caller's flag alone decides between leaf and division.
    return whole ? parametric_leaf(c, b) : 1;
}

bool ISS__silhouette_patch_test(node* silhouette, node* patch, int u_order, int v_order, int dimension,
                                const box& b)
{
    box normals = null_box;
    ISS__patch_normal_box(&normals, patch, u_order, v_order, dimension);
    // Normals that cannot be bounded prove nothing: the silhouette may
    // cross.
    if (normals.x.low == NULL_DOUBLE) return true;
    auto* s = reinterpret_cast<SILH_SURF_s*>(silhouette);
    interval i{};
    // For a view from infinity the eye is used as a direction. Otherwise the box is moved to be
    // relative to the eye, widened by the linear tolerance, and gives the range of view vectors.
    if (s->from_infinity) {
        i = AGA_box_dot_vector(normals, s->eye);
    } else {
        const double linear = RES_linear();
        const box shifted{{b.x.low - linear - s->eye.x, b.x.high + linear - s->eye.x},
                          {b.y.low - linear - s->eye.y, b.y.high + linear - s->eye.y},
                          {b.z.low - linear - s->eye.z, b.z.high + linear - s->eye.z}};
        i = AGA_box_dot_box(normals, shifted);
    }
    const double angular = RES_angular();
    // A silhouette needs a normal at right angles to the view, so the range of dot products must
    // come within the tolerance of zero. A range of -0.1 to 0.4 passes; 0.2 to 0.9 does not.
    return i.low < angular && i.high > -angular;
}
