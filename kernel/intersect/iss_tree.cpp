// The trees of the general method: boxes of the control surface's
// parameter space along its patch trees, and halves of a model-space box.
// The builders own the nodes; every geometric decision is the stopper's.
//
// Invariants: every inner node has exactly two children (a node left with
// one is replaced by it); nodes are zeroed work memory of the current
// temporary frame; patch halves made while splitting are freed once their
// subtrees are built; a patch-tree descent deeper than
// `QSU_patch_tree_depth_limit` is a corrupt tree and gives no subtree.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_PARAMETRIC_TREE_BUILD";

template <class T>
node* to_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Index 2 marks a node that is in neither child slot of a parent, such as a root; adopt or
// ISS__replace_tree_node overwrites it when the node is linked. The zeroed memory leaves parent
// and children null.
ISS_G_tree_node* new_node(const box& b, int index)
{
    auto* n = static_cast<ISS_G_tree_node*>(DS_alloc(sizeof(ISS_G_tree_node), 2, nullptr));
    n->index = index;
    n->b = b;
    return n;
}

void adopt(ISS_G_tree_node* parent, ISS_G_tree_node* first, ISS_G_tree_node* second)
{
    parent->children[0] = first;
    parent->children[1] = second;
    first->parent = parent;
    first->index = 0;
    second->parent = parent;
    second->index = 1;
}

// What the builder passes down unchanged.
struct build_context {
    ISS_G_patch_stopper stopper;
    int u_order;
    int v_order;
    int dimension;
    int u_patch;
    int v_patch;
    node* control;
    void* user;
};

bool is_offset(const build_context& c) { return DS_node_type(c.control) == OFFSET_SURF_nt; }

// The box of a patch near an offset control surface: the box of the offset
// of a one-patch copy when the box is within ten offsets in size and that
// box is finite, which already holds the offset; otherwise the patch box
// grown by the offset.
box offset_patch_box(box b, node* patch, const build_context& c)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(c.control);
    const double distance = std::fabs(offset->offset);
    const double smallest = std::min({b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
    // The smallest side decides. With an offset of 1, sides of 40, 30 and 8 take the costlier
    // route through a real offset surface, while with a smallest side of 12 a margin of 1 all
    // round adds comparatively little.
    if (smallest <= 10.0 * distance) {
        DS_temp_scope scope;
        node* copy = GDS__copy_patch_tree(patch, DS_temporary);
        BEZIER_SURF_s* bezier = GDS_create_bezier_surf(static_cast<short>(c.dimension), 1, 1,
                                                       static_cast<short>(c.u_order), static_cast<short>(c.v_order),
                                                       &copy, nullptr, 'V', DS_temporary);
        const char sense = reinterpret_cast<CPS_s*>(offset->surface)->sense;
        CPS_s* cps = GDS_create_cps(bezier, nullptr, DS_node_type(offset->surface) == CPS_nt ? sense : '+',
                                    DS_temporary);
        PARASURF_s* parasurf = GDS_create_parasurf(cps, 0, 0, '+', DS_temporary);
        OFFSET_SURF_s* made = GDS_create_offset_surf(to_node(parasurf), offset->offset, offset->sense, DS_temporary);
        box found = null_box;
        // An answer of 2 falls through to the grown box. That one holds the offset because an
        // offset point is one offset distance away from a point of the patch.
        if (QSU_box(&found, to_node(made)) != 2) return found;
    }
    b.x.low -= distance;
    b.y.low -= distance;
    b.z.low -= distance;
    b.x.high += distance;
    b.y.high += distance;
    b.z.high += distance;
    return b;
}

// A length within `RES_linear` of 0 counts as 0; a null length as unknown.
bool usable_length(double l) { return l != NULL_DOUBLE && l > RES_linear(); }

// Works down from one patch and returns its subtree, or null when nothing is kept. Source is null
// until a BASIC_PATCH is first halved and then names that original patch, so it tells stored
// patches from pieces made here. Level is recorded in the nodes, while depth only guards the
// recursion.
ISS_G_tree_node* tree(node* patch, int level, double u_low, double u_high, double v_low, double v_high,
                      bool previous_in_u, node* source, const build_context& c, int depth)
{
    if (patch == nullptr) return nullptr;
    if (depth > QSU_patch_tree_depth_limit) {
        ERR_report(module_name, file_label, "tree", ERR_mild_internal, 0, "Patch tree too deep at $=node", patch);
        return nullptr;
    }
    const int type = DS_node_type(patch);
    if (type != SUPER_PATCH_nt && type != BASIC_PATCH_nt) {
        ERR_report(module_name, file_label, "tree", ERR_mild_internal, 0, "Bad patch node $=node", patch);
        return nullptr;
    }
    box b = ISS__patch_tree_box(patch, c.u_order, c.v_order, c.dimension);
    if (is_offset(c)) b = offset_patch_box(b, patch, c);
    // Set only for an undivided BASIC_PATCH, so that a stopper can tell it from a half or from a
    // SUPER_PATCH.
    const unsigned char whole = type == BASIC_PATCH_nt && source == nullptr ? 1 : 0;
    // The stopper's answers: 0 makes a leaf, 1 asks for a split, 2 drops the patch, and anything
    // else is reported and dropped.
    const int answer = c.stopper(patch, c.u_order, c.v_order, c.dimension, whole, b, level, c.user);
    if (answer == 2) return nullptr;
    const uvbox parms{{u_low, u_high}, {v_low, v_high}};
    if (answer == 0) {
        ISS_G_tree_node* leaf = new_node(b, 2);
        // A leaf is numbered one deeper than an inner node at the same place: a tree that is a
        // single leaf has level 1.
        leaf->level = level + 1;
        leaf->parms = parms;
        return leaf;
    }
    if (answer != 1) {
        ERR_report(module_name, file_label, "tree", ERR_mild_internal, 0, "bad leaf type");
        return nullptr;
    }

    node* first = nullptr;
    node* second = nullptr;
    bool in_u = true;
    double split = 0.0;
    BASIC_PATCH_s* halves[2] = {nullptr, nullptr};
    node* passed_source = nullptr;
    SUPER_PATCH_s* pe_pieces = nullptr;
    if (type == SUPER_PATCH_nt) {
        auto* super = reinterpret_cast<SUPER_PATCH_s*>(patch);
        in_u = super->split_dir == 'U';
        // The stored split is relative to its own patch, so the patch's column or row moves it
        // into the parameters of the whole surface: 0.5 in column 2 becomes 2.5.
        split = super->split + (in_u ? c.u_patch : c.v_patch);
        first = super->first;
        second = super->last;
    } else {
        auto* basic = reinterpret_cast<BASIC_PATCH_s*>(patch);
        // Halving starts in u and then alternates, but when both lengths are usable the longer
        // direction wins: 6 by 4 splits in u, and equal lengths split in v.
        in_u = source == nullptr ? true : !previous_in_u;
        const double lu = QSU_basic_patch_u_length(basic, c.u_order, c.v_order, c.dimension);
        const double lv = QSU_basic_patch_v_length(basic, c.u_order, c.v_order, c.dimension);
        if (usable_length(lu) && usable_length(lv)) in_u = lu / lv > 1.0;
        if (DS_node_type(c.control) == PE_SURF_nt) {
            SUPER_PATCH_s* made = CNS_split_basic_patch_pe(basic, c.u_order, c.v_order, c.dimension,
                                                           reinterpret_cast<PE_SURF_s*>(c.control), u_low, u_high,
                                                           v_low, v_high, in_u, 0.5, DS_temporary);
            if (made == nullptr) return nullptr;
            pe_pieces = made;
            halves[0] = reinterpret_cast<BASIC_PATCH_s*>(made->first);
            halves[1] = reinterpret_cast<BASIC_PATCH_s*>(made->last);
        } else {
            ISS__halve_basic_patch(&halves[0], &halves[1], basic, c.u_order, c.v_order, c.dimension, in_u);
        }
        first = to_node(halves[0]);
        second = to_node(halves[1]);
        split = in_u ? 0.5 * (u_low + u_high) : 0.5 * (v_low + v_high);
        passed_source = source != nullptr ? source : patch;
    }
    ISS_G_tree_node* low = nullptr;
    ISS_G_tree_node* high = nullptr;
    if (in_u) {
        low = tree(first, level + 1, u_low, split, v_low, v_high, in_u, passed_source, c, depth + 1);
        high = tree(second, level + 1, split, u_high, v_low, v_high, in_u, passed_source, c, depth + 1);
    } else {
        low = tree(first, level + 1, u_low, u_high, v_low, split, in_u, passed_source, c, depth + 1);
        high = tree(second, level + 1, u_low, u_high, split, v_high, in_u, passed_source, c, depth + 1);
    }
    // The halves live until both recursive calls have returned, so a stopper that keeps a pointer
    // to one is left with a deleted patch. The array stays null after a SUPER_PATCH split, which
    // keeps the surface's own patches from being deleted here.
    for (BASIC_PATCH_s* h : halves)
        if (h != nullptr) GDS_delete_node(to_node(h));
    if (pe_pieces != nullptr) DS_free(pe_pieces);
    // Two survivors get an inner node; a lone one is passed up in its place with its own box,
    // level and range, and the next inner node above links it.
    if (low != nullptr && high != nullptr) {
        ISS_G_tree_node* inner = new_node(b, 2);
        inner->level = level;
        inner->parms = parms;
        adopt(inner, low, high);
        return inner;
    }
    return low != nullptr ? low : high;
}

ISS_G_tree_node* bisect(ISS_G_tree_node* n, ISS_G_stopper stopper, void* user, int depth);

// One half of a bisection: null when dropped.
ISS_G_tree_node* half(ISS_G_tree_node* parent, int index, const box& b, int answer, ISS_G_stopper stopper, void* user,
                      int depth)
{
    if (answer != 0 && answer != 1) return nullptr;
    ISS_G_tree_node* child = new_node(b, index);
    child->parent = parent;
    // The link to the parent has to be made before the descent, because ISS__replace_tree_node
    // writes a replacement through the parent's slot.
    parent->children[index] = child;
    if (answer == 0) return child;
    // This call may free child, so only its result may be used afterwards. A null result means the
    // slot still points at a freed node, which is why it is cleared.
    ISS_G_tree_node* kept = bisect(child, stopper, user, depth + 1);
    if (kept == nullptr) parent->children[index] = nullptr;
    return kept;
}

// A box tree halves a side at each level: 1100 levels take any finite box
// below the smallest double, so the bound only guards a stopper that never
// stops.
constexpr int box_depth_limit = 1100;

ISS_G_tree_node* bisect(ISS_G_tree_node* n, ISS_G_stopper stopper, void* user, int depth)
{
    if (depth > box_depth_limit) {
        ERR_report(module_name, file_label, "ISS__bisect_box_node", ERR_mild_internal, 0, "Box tree too deep");
        // At the bound the node is kept as a leaf, so its region stays covered rather than being
        // lost.
        n->children[0] = n->children[1] = nullptr;
        return n;
    }
    const box& b = n->b;
    interval box::*axes[3] = {&box::x, &box::y, &box::z};
    int k = 0;
    auto side = [&](int a) { return (b.*axes[a]).high - (b.*axes[a]).low; };
    // Strict comparisons pick the longest side and leave ties to the earlier axis: sides of 4, 6
    // and 6 are cut in y.
    if (side(1) > side(0)) k = 1;
    if (side(2) > side(k)) k = 2;
    const double middle = 0.5 * ((b.*axes[k]).low + (b.*axes[k]).high);
    box first = b;
    box second = b;
    (first.*axes[k]).high = middle;
    (second.*axes[k]).low = middle;
    const int a0 = stopper(&first, user);
    const int a1 = stopper(&second, user);
    ISS_G_tree_node* low = half(n, 0, first, a0, stopper, user, depth);
    ISS_G_tree_node* high = half(n, 1, second, a1, stopper, user, depth);
    if (low != nullptr && high != nullptr) return n;
    ISS_G_tree_node* left = low != nullptr ? low : high;
    // With nothing kept, the node itself is freed and its pointer must be forgotten: half clears
    // the slot, and an outside caller is told by the null result.
    if (left == nullptr) {
        DS_free(n);
        return nullptr;
    }
    n->children[0] = n->children[1] = nullptr;
    ISS__replace_tree_node(n, left);
    return left;
}
}  // namespace

box ISS__patch_tree_box(node* patch, int u_order, int v_order, int dimension)
{
    // An explicit stack: SUPER_PATCH nodes unite their children's boxes.
    box result = null_box;
    std::vector<std::pair<node*, int>> pending{{patch, 0}};
    while (!pending.empty()) {
        auto [p, depth] = pending.back();
        pending.pop_back();
        if (p == nullptr) continue;
        if (depth > QSU_patch_tree_depth_limit) {
            ERR_report(module_name, file_label, "ISS__patch_tree_box", ERR_mild_internal, 0,
                       "Patch tree too deep at $=node", p);
            return null_box;
        }
        box b = null_box;
        if (DS_node_type(p) == SUPER_PATCH_nt) {
            auto* super = reinterpret_cast<SUPER_PATCH_s*>(p);
            pending.push_back({super->first, depth + 1});
            pending.push_back({super->last, depth + 1});
            continue;
        }
        if (DS_node_type(p) != BASIC_PATCH_nt) continue;
        QSU_basic_patch_box(&b, reinterpret_cast<BASIC_PATCH_s*>(p), dimension, u_order * v_order);
        // Null boxes are left out, and the first usable box is taken as it is, because the null
        // box that result starts from is a marker and not an extent.
        if (b.x.low == NULL_DOUBLE) continue;
        result = result.x.low == NULL_DOUBLE ? b : ISS__unite_boxes(result, b);
    }
    return result;
}

void ISS__halve_basic_patch(BASIC_PATCH_s** first, BASIC_PATCH_s** second, BASIC_PATCH_s* patch, int u_order,
                            int v_order, int dimension, bool split_in_u)
{
    const int count = dimension * u_order * v_order;
    std::vector<double> a(count), b(count);
    const double* in = patch->bezier_vertices;
    if (split_in_u) {
        // Each row holds u_order points.
        for (int row = 0; row < v_order; ++row) {
            // The coordinates run fastest, then u, then v. With 4 by 4 points of dimension 3 a row
            // is 12 doubles, so row 2 starts at 24.
            const int at = row * u_order * dimension;
            REN_bezier_halve(&a[at], &b[at], in + at, dimension, u_order);
        }
    } else {
        // Points of a column lie a row apart, while the halving routine is given consecutive
        // points, so each column is gathered, halved and scattered back. In the 4 by 4 case, row 2
        // of column 1 starts at (2 * 4 + 1) * 3 = 27.
        std::vector<double> column(v_order * dimension), lo(v_order * dimension), hi(v_order * dimension);
        for (int col = 0; col < u_order; ++col) {
            for (int row = 0; row < v_order; ++row)
                for (int d = 0; d < dimension; ++d)
                    column[row * dimension + d] = in[(row * u_order + col) * dimension + d];
            REN_bezier_halve(lo.data(), hi.data(), column.data(), dimension, v_order);
            for (int row = 0; row < v_order; ++row)
                for (int d = 0; d < dimension; ++d) {
                    a[(row * u_order + col) * dimension + d] = lo[row * dimension + d];
                    b[(row * u_order + col) * dimension + d] = hi[row * dimension + d];
                }
        }
    }
    *first = GDS_create_basic_patch(dimension, u_order, v_order, a.data(), DS_temporary);
    *second = GDS_create_basic_patch(dimension, u_order, v_order, b.data(), DS_temporary);
}

ISS_G_tree_node* ISS__pair_tree_roots(ISS_G_tree_node** roots, int count)
{
    std::vector<ISS_G_tree_node*> level(roots, roots + count);
    while (level.size() > 1) {
        std::vector<ISS_G_tree_node*> next;
        // Neighbours are joined pass by pass, and an odd one at the end moves up unchanged: five
        // roots become three, then two, then one.
        for (std::size_t k = 0; k + 1 < level.size(); k += 2) {
            ISS_G_tree_node* a = level[k];
            ISS_G_tree_node* b = level[k + 1];
            ISS_G_tree_node* joined = new_node(ISS__unite_boxes(a->b, b->b), 2);
            // Levels count back from the roots, so joining onto a first root at level 0 gives -1.
            joined->level = a->level - 1;
            // The range is the smallest rectangle around both, which may cover patches of neither.
            // Joining the last patch of a three-column row, u 2 to 3, with the first of the next,
            // u 0 to 1, gives u 0 to 3.
            joined->parms = {{std::min(a->parms.u.low, b->parms.u.low), std::max(a->parms.u.high, b->parms.u.high)},
                             {std::min(a->parms.v.low, b->parms.v.low), std::max(a->parms.v.high, b->parms.v.high)}};
            adopt(joined, a, b);
            next.push_back(joined);
        }
        if (level.size() % 2 == 1) next.push_back(level.back());
        level.swap(next);
    }
    return level.empty() ? nullptr : level.front();
}

ISS_G_tree_node* ISS__parametric_tree_build(node* control_surface, ISS_G_patch_stopper stopper, void* user)
{
    if (control_surface == nullptr) return nullptr;
    // Control stays the surface given, offset or not, because is_offset and the PE_SURF split look
    // at it during the descent; base is what supplies the patches.
    build_context c{stopper, 0, 0, 0, 0, 0, control_surface, user};
    node* base = control_surface;
    const int type = DS_node_type(control_surface);
    if (type == PE_SURF_nt) {
        c.u_order = c.v_order = 4;
        c.dimension = 3;
        return tree(reinterpret_cast<PE_SURF_s*>(control_surface)->approx, 0, 0.0, 1.0, 0.0, 1.0, true, nullptr, c,
                    0);
    }
    if (type == OFFSET_SURF_nt) base = reinterpret_cast<OFFSET_SURF_s*>(control_surface)->surface;
    const int base_type = base != nullptr ? DS_node_type(base) : 0;
    if (base_type == PARASURF_nt) {
        auto* parasurf = reinterpret_cast<PARASURF_s*>(base);
        BEZIER_SURF_s* bezier = parasurf->cps != nullptr ? parasurf->cps->bezier : nullptr;
        if (bezier != nullptr) {
            c.u_order = bezier->u_order;
            c.v_order = bezier->v_order;
            c.dimension = bezier->vertex_dimension;
            // Patches are stored row by row: column 2 of row 1 in a five-column surface is number
            // 7. A column or row out of range reads no patch and ends in the report below.
            const int index = parasurf->col + bezier->col_count * parasurf->row;
            if (parasurf->col >= 0 && parasurf->row >= 0 && parasurf->col < bezier->col_count &&
                parasurf->row < bezier->row_count)
                return tree(bezier->patch[index], 0, 0.0, 1.0, 0.0, 1.0, true, nullptr, c, 0);
        }
    } else if (base_type == CPS_nt && reinterpret_cast<CPS_s*>(base)->bezier != nullptr) {
        BEZIER_SURF_s* bezier = reinterpret_cast<CPS_s*>(base)->bezier;
        c.u_order = bezier->u_order;
        c.v_order = bezier->v_order;
        c.dimension = bezier->vertex_dimension;
        std::vector<ISS_G_tree_node*> roots;
        for (int j = 0; j < bezier->row_count; ++j)
            for (int k = 0; k < bezier->col_count; ++k) {
                // Unlike the single-patch case, parameters run over the whole grid: column k
                // covers u from k to k + 1. Both values must be set before the descent, which adds
                // them to SUPER_PATCH splits.
                c.u_patch = k;
                c.v_patch = j;
                ISS_G_tree_node* t = tree(bezier->patch[k + bezier->col_count * j], 0, k, k + 1, j, j + 1, true,
                                          nullptr, c, 0);
                if (t != nullptr) roots.push_back(t);
            }
        if (roots.empty()) return nullptr;
        if (roots.size() == 1) return roots.front();
        return ISS__pair_tree_roots(roots.data(), static_cast<int>(roots.size()));
    }
    if (type == OFFSET_SURF_nt)
        ERR_report(module_name, file_label, "ISS__parametric_tree_build", ERR_mild_internal, 0,
                   "Bad control surface type $=node\n Offset of $=node", base, control_surface);
    else
        ERR_report(module_name, file_label, "ISS__parametric_tree_build", ERR_mild_internal, 0,
                   "Bad control surface type $=node", control_surface);
    return nullptr;
}

ISS_G_tree_node* ISS__box_tree_build(box b, ISS_G_stopper stopper, void* user)
{
    const int answer = stopper(&b, user);
    if (answer == 0) return new_node(b, 2);
    if (answer != 1) return nullptr;
    return ISS__bisect_box_node(new_node(b, 2), stopper, user);
}

// The node given may be freed and another returned in its place, or null if nothing is kept, so
// the caller must go on with the result.
ISS_G_tree_node* ISS__bisect_box_node(ISS_G_tree_node* tree_node, ISS_G_stopper stopper, void* user)
{
    return bisect(tree_node, stopper, user, 0);
}

// Frees tree_node alone and not what hangs below it. Another child still linked there would be cut
// off, so bisect calls this only when one half survives.
void ISS__replace_tree_node(ISS_G_tree_node* tree_node, ISS_G_tree_node* child)
{
    ISS_G_tree_node* parent = tree_node->parent;
    child->parent = parent;
    child->index = tree_node->index;
    // An index other than 0 or 1 means the node has no slot in a parent to update.
    if (parent != nullptr && (tree_node->index == 0 || tree_node->index == 1))
        parent->children[tree_node->index] = child;
    DS_free(tree_node);
}
