// The phase-3 parameter tree: boxes of the control surface's parameter
// space, split until small against the scales of both surfaces, dropped
// when they miss the problem box or the other surface, each leaf keeping
// a pair relaxed onto both surfaces where one was found.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3_TREE";

bool is_set(double value) { return value != NULL_DOUBLE; }

vector centre_of(const box& b)
{
    return {0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
}

// Radius of the sphere about the box centre that reaches its corners: sides 3, 4 and 12 give a
// diagonal of 13 and a result of 6.5.
double half_diagonal(const box& b)
{
    const vector d{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    return 0.5 * std::sqrt(dot(d, d));
}

// Whether the box grown by `margin` overlaps the problem box (a null
// problem box holds everything).
bool overlaps_grown(const box& b, const box& problem, double margin)
{
    // A box whose own bounds are unset also counts as overlapping, so a part of the surface that
    // could not be bounded is not dropped.
    if (!is_set(problem.x.low) || !is_set(b.x.low)) return true;
    auto meets = [margin](const interval& a, const interval& p) {
        // Touching counts as meeting. With a margin of 0.1, a box ending at 1.0 meets a problem
        // box starting at 1.05, since 1.1 >= 1.05.
        return a.low - margin <= p.high && a.high + margin >= p.low;
    };
    return meets(b.x, problem.x) && meets(b.y, problem.y) && meets(b.z, problem.z);
}

// Kinds for which the leaf evaluator skips the direct test of the other surface against the model
// box.
bool parametric_kind(node* surface)
{
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    case OFFSET_SURF_nt: {
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        // An offset follows its base, except that an offset of a PE_SURF does not count although a
        // PE_SURF itself does.
        return base != nullptr && DS_node_type(base) != PE_SURF_nt && parametric_kind(base);
    }
    default: return false;
    }
}

// Allocates a copy that the tree node owns and `ISS3_free_tree` releases; null stays null.
svec* copy_svec(const svec* s)
{
    if (s == nullptr) return nullptr;
    auto* copy = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
    *copy = *s;
    return copy;
}

// Whether the silhouette condition (normal perpendicular to the view)
// can be met over the parameter box.
bool box_may_hold_silhouette(QSU_region* region, node* silhouette, double u_low, double u_high, double v_low,
                             double v_high)
{
    const auto* s = reinterpret_cast<SILH_SURF_s*>(silhouette);
    const interval u{u_low, u_high}, v{v_low, v_high};
    direction_cone along_u = null_direction_cone, along_v = null_direction_cone;
    // A bound that cannot be computed answers true: a box is dropped only when the silhouette is
    // shown to be absent.
    if (QSU_reg_derivative_bound(nullptr, &along_u, region, s->surface, 1, 0, u, v, 0) != 0) return true;
    if (QSU_reg_derivative_bound(nullptr, &along_v, region, s->surface, 0, 1, u, v, 0) != 0) return true;
    direction_cone normals = null_direction_cone;
    normal_cone_of_tangent_cones(&normals, along_u, along_v);
    direction_cone views = null_direction_cone;
    // Seen from infinity, `eye` serves as a direction and the cone shrinks to its axis, with
    // cosine 1. Otherwise the cone covers the directions between the eye and the whole model box.
    if (s->from_infinity) {
        views.axis = s->eye;
        views.cosine = 1.0;
    } else {
        box model{};
        if (QSU_reg_box(&model, region, s->surface, u, v, 0) != 0) return true;
        cone_from_point_to_box(&views, model, s->eye);
    }
    interval range{};
    cone_cosine_range(&range, normals, views);
    const double angular = RES_angular();
    // The silhouette needs a cosine of zero, so the range must reach zero within the angular
    // resolution. A range of -0.1 to 0.3 keeps the box; 0.2 to 0.9 drops it.
    return range.low < angular && range.high > -angular;
}

// Whether the box must be split for the other surface (`which` 0, no
// parameter box) or the control surface (1).
bool box_larger_than_scale(QSU_region* region, ISS_stack* stack, node* surface, const interval* u,
                           const interval* v, int which, const box& model_box, ISS3_tree_context* context)
{
    // The size of the box is its half diagonal plus the linear tolerance. A scale found for an
    // enclosing box is kept in the context, and a box no larger than that passes without a new
    // calculation.
    const double d = stack->linear + half_diagonal(model_box);
    double* scale = which == 0 ? &context->other_scale : &context->control_scale;
    if (d <= *scale) return false;
    // With a relaxed point at hand, the other surface's scale is taken at that point instead of
    // being bounded over the region. Status 1 compares the size with a tenth of the extent, and
    // status 2 with the linear tolerance.
    if (which == 0 && context->relaxed != ISS3_no_relaxed_point) {
        double s = 0.0;
        const int status = QSU_scale_at_svec(&s, context->other_svec);
        switch (status) {
        case 0: *scale = s; return std::fmax(context->linear, s) < d;
        case 1: *scale = s; return 0.1 * context->extent < d;
        case 2: return context->linear < d;
        default: return s < d;
        }
    }
    double s = 0.0;
    const interval whole = null_interval;
    const int status = QSU_scale_in_region(&s, region, surface, u != nullptr ? *u : whole,
                                           v != nullptr ? *v : whole, model_box, false);
    if (status == 0) *scale = s;
    if (status == 2) return context->linear < d;
    if (status != 0 && status != 1) return s < d;
    // A scale of negligible size gives no useful limit, so a tenth of the extent takes its place:
    // with an extent of 50, boxes split while their size exceeds 5. A larger scale is used as it
    // is, but not below `context->linear`.
    const double w = std::fabs(s) > stack->linear ? std::fmax(s, context->linear) : 0.1 * context->extent;
    return w < d;
}

// Relaxes a point of both surfaces near the middle of the box; false when
// the box holds none near its middle.
bool relax_in_box(ISS3_tree_context* context, ISS_stack* stack, node* control, double u_low, double u_high,
                  double v_low, double v_high, const box& model_box)
{
    svec middle{};
    vector derivatives[4]{};
    // An evaluation that reports trouble but still gives a position is accepted; the box is given
    // up when the position is null as well.
    if (QSU_svec_at_parms(&middle, derivatives, 1, 1, 0.5 * (u_low + u_high), 0.5 * (v_low + v_high), control,
                          false, false) != 0 &&
        vector_is_null(middle.pvec))
        return false;
    const vector S = middle.pvec;
    const vector Su = derivatives[1], Sv = derivatives[2];
    const vector c = centre_of(model_box);
    const double r = half_diagonal(model_box) + stack->linear;
    const vector to_c = S - c;
    // By the triangle inequality, a sphere of radius R about S encloses the whole model box. With
    // S at distance 1 from the centre and a half diagonal of 3, R is 4 plus the tolerance.
    const double R = std::sqrt(dot(to_c, to_c)) + r;

    // The pair handed down from the parent box is reused if it still lies in the sphere around
    // this smaller box, which saves a relaxation.
    auto kept_near = [&] {
        if (context->relaxed < 0) return false;
        const vector k = context->control_svec->pvec - c;
        return std::sqrt(dot(k, k)) < r;
    };
    if (kept_near()) {
        // 0 marks a pair relaxed for this very box; a positive count tells how many splits it has
        // been handed down through. `subtree` checks the parameters of handed-down pairs, because
        // this test looks at model space alone.
        ++context->relaxed;
    } else {
        REL_two_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate.first, control, S, 0, NULL_DOUBLE);
        // The control surface's parameters at the middle are known exactly, so they replace the
        // estimated ones.
        estimate.first.parms[0] = middle.u;
        estimate.first.parms[1] = middle.v;
        REL_est_parms_on_surface(&estimate.second, context->other_surface, S, 0, NULL_DOUBLE);
        int status = 0;
        const bool relaxed = REL_to_two_su_in_sphere(context->control_svec, context->other_svec, &status, 0,
                                                     2.0 * R, &estimate);
        // A search that stops at its extent drops the box. Other failures leave it a chance
        // through the test against the other surface alone.
        if (!relaxed && status == REL_gen_stopped_by_ext) {
            context->relaxed = ISS3_no_relaxed_point;
            return false;
        }
        if (!relaxed) {
            context->relaxed = ISS3_no_relaxed_point;
            if (DS_node_type(context->other_surface) != SILH_SURF_nt) {
                REL_su_est_s alone{};
                REL_est_parms_on_surface(&alone, context->other_surface, S, 0, NULL_DOUBLE);
                svec on_other{};
                int su_status = 0;
                if (REL_to_surface(&on_other, &su_status, 0, &alone)) {
                    const vector off = on_other.pvec - S;
                    // The nearest place found on the other surface lies outside the sphere that
                    // encloses the box, so the box is dropped. Otherwise the box stays, and the
                    // negative state keeps `subtree` from storing a pair.
                    if (std::sqrt(dot(off, off)) > R) return false;
                    context->relaxed = -1;
                }
            }
        } else {
            const vector off = context->control_svec->pvec - S;
            // The search may wander as far as 2R, but a point farther than R from S cannot lie in
            // the box and is refused.
            if (std::sqrt(dot(off, off)) > R) {
                context->relaxed = ISS3_no_relaxed_point;
                return false;
            }
            context->relaxed = 0;
        }
    }
    const double angular = RES_angular();
    const double du = u_high - u_low, dv = v_high - v_low;
    auto tiny = [](double x) { return std::fabs(x) < RES_tiny ? 0.0 : x; };
    const double su2 = tiny(Su.x) * tiny(Su.x) + tiny(Su.y) * tiny(Su.y) + tiny(Su.z) * tiny(Su.z);
    const double sv2 = tiny(Sv.x) * tiny(Sv.x) + tiny(Sv.y) * tiny(Sv.y) + tiny(Sv.z) * tiny(Sv.z);
    const double linear_2 = context->linear * context->linear;
    // `aspect` is the u length of the box over its v length, to first order. Su of length 2 over
    // du = 3 against Sv of length 1 over dv = 2 gives 3, and `subtree` then splits in u. A side
    // that has shrunk to nothing gets an extreme value so that the other side is split; if both
    // have, v is split.
    if (std::fabs(du) <= angular || su2 <= linear_2)
        context->aspect = 0.001;
    else if (std::fabs(dv) <= angular || sv2 <= linear_2)
        context->aspect = 1000.0;
    else
        context->aspect = (std::sqrt(su2) * du) / (std::sqrt(sv2) * dv);
    return true;
}

ISS3_tree_node* subtree(ISS_stack* stack, node* control, double u_low, double u_high, double v_low, double v_high,
                        ISS3_leaf_evaluator evaluate, ISS3_tree_context* context, int depth, bool split_u)
{
    box model{};
    // The evaluator answers 0 for a leaf, 1 for a split and 2 for a dropped box, and leaves the
    // relaxed pair, the scales and the aspect in the shared context for the code below.
    const int kind = evaluate(&model, stack, control, u_low, u_high, v_low, v_high, depth, context);
    switch (kind) {
    case 0: {
        const int state = context->relaxed;
        bool keep = state == 0 || state > 0;
        // A handed-down pair may belong to the sibling's half of the parameters. The leaf is then
        // kept without a pair.
        if (keep && state > 0)
            keep = ISS2_parms_in_ranges(context->control_svec->u, context->control_svec->v, {u_low, u_high},
                                        {v_low, v_high}, control);
        if (!keep) return ISS3_make_tree_node(u_low, u_high, v_low, v_high, depth + 1, model, nullptr, nullptr);
        // Leaves store their pair in the order of the stack's surfaces, whichever of them is the
        // control surface.
        const bool control_first = control != stack->top->surface_2;
        return ISS3_make_tree_node(u_low, u_high, v_low, v_high, depth + 1, model,
                                   control_first ? context->control_svec : context->other_svec,
                                   control_first ? context->other_svec : context->control_svec);
    }
    case 1: {
        // Building the lower half overwrites this state, so it is saved first and restored before
        // the upper half. Otherwise the upper half would start from scales and a pair belonging to
        // some box deep inside the lower one.
        const double control_scale = context->control_scale, other_scale = context->other_scale;
        const int relaxed = context->relaxed;
        const svec control_svec = *context->control_svec, other_svec = *context->other_svec;
        bool in_u = split_u;
        // A box more than twice as long one way is split across its long side. Between 0.5 and 2
        // the direction alternates, as each child is passed the opposite of the one used here.
        if (context->aspect > 2.0)
            in_u = true;
        else if (context->aspect < 0.5)
            in_u = false;
        double middle = 0.0;
        const int found = in_u ? QSU_mid_u(&middle, u_low, u_high, control) : QSU_mid_v(&middle, v_low, v_high, control);
        // Without a split value from the surface the interval is halved: 0 to 4 splits at 2.
        if (found == 0) middle = in_u ? 0.5 * (u_low + u_high) : 0.5 * (v_low + v_high);
        ISS3_tree_node* lower =
            in_u ? subtree(stack, control, u_low, middle, v_low, v_high, evaluate, context, depth + 1, !in_u)
                 : subtree(stack, control, u_low, u_high, v_low, middle, evaluate, context, depth + 1, !in_u);
        context->control_scale = control_scale;
        context->other_scale = other_scale;
        context->relaxed = relaxed;
        *context->control_svec = control_svec;
        *context->other_svec = other_svec;
        ISS3_tree_node* upper =
            in_u ? subtree(stack, control, middle, u_high, v_low, v_high, evaluate, context, depth + 1, !in_u)
                 : subtree(stack, control, u_low, u_high, middle, v_high, evaluate, context, depth + 1, !in_u);
        // A lone surviving half takes the place of its parent, so inner nodes have two children
        // each. If both halves are dropped the result is null.
        if (lower == nullptr) return upper;
        if (upper == nullptr) return lower;
        ISS3_tree_node* inner = ISS3_make_tree_node(u_low, u_high, v_low, v_high, depth + 1, model, nullptr, nullptr);
        inner->first_child = lower;
        inner->second_child = upper;
        lower->parent = upper->parent = inner;
        lower->child_index = 0;
        upper->child_index = 1;
        return inner;
    }
    case 2: return nullptr;
    default:
        // A mild report: the box is dropped and the build goes on.
        ERR_report(module_name, file_label, "subtree", ERR_mild_internal, 0, "bad leaf type");
        return nullptr;
    }
}
}  // namespace

ISS3_tree_node* ISS3_make_tree_node(double u_low, double u_high, double v_low, double v_high, int depth,
                                    const box& model_box, const svec* svec_1, const svec* svec_2)
{
    auto* n = static_cast<ISS3_tree_node*>(DS_alloc(int(sizeof(ISS3_tree_node)), 2, nullptr));
    n->parent = nullptr;
    // 2 marks a node that is not a child; linking under a parent changes it to 0 or 1.
    n->child_index = 2;
    n->first_child = n->second_child = nullptr;
    n->svec_1 = copy_svec(svec_1);
    n->svec_2 = copy_svec(svec_2);
    n->state = 0;
    n->pass = 0;
    n->depth = depth;
    n->b = model_box;
    n->u_low = u_low;
    n->u_high = u_high;
    n->v_low = v_low;
    n->v_high = v_high;
    return n;
}

void ISS3_free_tree(ISS3_tree_node* tree)
{
    // The tree is at most `ISS3_tree_depth_limit` + 2 deep: recursion is bounded.
    if (tree == nullptr) return;
    // Children go first, since their pointers are lost with the node. The parent is not updated,
    // so this is for a root or a part already unlinked.
    ISS3_free_tree(tree->first_child);
    ISS3_free_tree(tree->second_child);
    if (tree->svec_1 != nullptr) DS_free(tree->svec_1);
    if (tree->svec_2 != nullptr) DS_free(tree->svec_2);
    DS_free(tree);
}

int ISS3_evaluate_leaf(box* model_box, ISS_stack* stack, node* control, double u_low, double u_high, double v_low,
                       double v_high, int depth, ISS3_tree_context* context)
{
    const interval u{u_low, u_high}, v{v_low, v_high};
    // A failed bound becomes the null box, which passes the overlap test below instead of dropping
    // the region.
    if (QSU_reg_box(model_box, &context->region, control, u, v, 0) != 0) *model_box = null_box;
    if (!overlaps_grown(*model_box, stack->top->b, stack->linear)) return 2;
    // Ends the recursion where the surfaces would still ask for a split. The pair is declared
    // absent, as nothing has been relaxed for this box.
    if (depth >= ISS3_tree_depth_limit) {
        ++context->leaf_count;
        context->relaxed = ISS3_no_relaxed_point;
        return 0;
    }
    QSU_region local{};
    QSU_init_region(&local);
    struct Freed {
        QSU_region* region;
        ~Freed() { QSU_free_region(region); }
    } freed{&local};
    node* other = context->other_surface;
    const bool silhouette = DS_node_type(other) == SILH_SURF_nt;
    if (silhouette) {
        if (!box_may_hold_silhouette(&local, other, u_low, u_high, v_low, v_high)) return 2;
    } else if (!parametric_kind(other) && is_set(model_box->x.low)) {
        // A result of 2 drops the box before the costlier relaxation is tried.
        if (COI_surface_box(other, *model_box, 0.0) == 2) return 2;
    }
    // This has to come before the size tests: they read the relaxed state and the point on the
    // other surface, and a split needs the aspect set here.
    if (!relax_in_box(context, stack, control, u_low, u_high, v_low, v_high, *model_box)) return 2;
    if (!silhouette && box_larger_than_scale(&local, stack, other, nullptr, nullptr, 0, *model_box, context))
        return 1;
    if (box_larger_than_scale(&context->region, stack, control, &u, &v, 1, *model_box, context)) return 1;
    ++context->leaf_count;
    return 0;
}

ISS3_tree_node* ISS3_parm_tree_build(ISS_stack* stack, node* control, interval u, interval v,
                                     ISS3_leaf_evaluator evaluate, ISS3_tree_context* context)
{
    // The working pair lives in this call, and the context's pointers to it are cleared on return;
    // leaves hold their own copies. The caller sets the rest of the context. `relaxed` must not
    // come in as 0 or more, or the zeroed pair would pass for a real one.
    svec control_svec{}, other_svec{};
    context->control_svec = &control_svec;
    context->other_svec = &other_svec;
    struct Cleared {
        ISS3_tree_context* context;
        ~Cleared() { context->control_svec = context->other_svec = nullptr; }
    } cleared{context};
    return subtree(stack, control, u.low, u.high, v.low, v.high, evaluate, context, 0, true);
}

ISS3_tree_node* ISS__tree_leaf_at_parms(ISS3_tree_node* tree, double u, double v, node* surface)
{
    return ISS2__find_tree_leaf(tree, u, v, surface);
}
