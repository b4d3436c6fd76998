// Walks over the general method's trees: freeing, taking the next unspent
// leaf, labelled marking passes along marched curves, and locating a point
// or parameter pair in a leaf.
//
// Invariants: spent marks only grow during one search; an inner node is
// spent once both its children are. A marking pass with label a leaves a
// on the nodes it finished and a - 1 on inner nodes it entered; each new
// step of a march uses the root's label + 3, so older labels never read as
// a or a - 1. Walks recurse no deeper than the builders' trees.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Turns results already found into spent leaves, so a later search over the tree skips them.
// ISS__mark_tree_with_results marches each curve piece through MAR_control; mark_tree_step makes a
// step_record from two consecutive points and calls ISS__walk_tree_labelled until no further leaf
// meets that step, spending each leaf it returns. Located points go straight to one leaf through
// the leaf searches. The context's pe chooses between tests on (u, v) ranges and on model boxes.
// Calls share state only through the nodes' spent and label fields, and all descents try
// children[0] before children[1].
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_SIMPLIFY_THE_TREE";

constexpr double relative_tiny = 1.5987211554602254e-14;

bool spent(const ISS_G_tree_node* n) { return n->spent == ISS_G_leaf_done; }
bool is_leaf(const ISS_G_tree_node* n) { return n->children[0] == nullptr && n->children[1] == nullptr; }

// Null for a root, for an index other than 0 or 1, and where the parent has no second child, so
// callers must check the answer before reading it.
ISS_G_tree_node* sibling(const ISS_G_tree_node* n)
{
    if (n->parent == nullptr || (n->index != 0 && n->index != 1)) return nullptr;
    return n->parent->children[1 - n->index];
}

// Reaches one level up only. Higher ancestors get their mark when ISS__walk_tree_labelled next
// meets two spent siblings.
void spend_parent_if_both(ISS_G_tree_node* n)
{
    ISS_G_tree_node* p = n->parent;
    if (p == nullptr) return;
    const ISS_G_tree_node* s = sibling(n);
    if (s == nullptr || spent(s)) p->spent = ISS_G_leaf_done;
}

// The step record of one marching step.
struct step_record {
    // Model form.
    vector start;
    vector end;
    double widening;
    unsigned char flat[3];
    box region;
    // Parametric form: the step's (u, v) on the control surface.
    double ua, va, ub, vb;
};

interval box_axis(const box& b, int k) { return k == 0 ? b.x : (k == 1 ? b.y : b.z); }

bool set(double d) { return d != NULL_DOUBLE; }

// Settles what the marks alone can tell, before any geometry is computed. With a = 6, a node
// labelled 6 is finished and answers 0, an inner node labelled 5 was already hit and answers 1 so
// that its remaining leaves are reached, and one labelled 3 is left undecided for the geometric
// test.
unsigned char label_rules(ISS_G_tree_node* n, int a, bool* decided)
{
    *decided = true;
    if (spent(n) || n->label >= a) return 0;
    if (n->label == a - 1) return is_leaf(n) ? 0 : 1;
    *decided = false;
    return 0;
}

// Records the geometric answer so that the same step never tests this node again. A leaf that is
// hit keeps its old label here, because ISS__walk_tree_labelled sets it when it returns the leaf.
unsigned char settle(ISS_G_tree_node* n, int a, bool hit)
{
    if (!hit) {
        n->label = a;
        return 0;
    }
    if (!is_leaf(n)) n->label = a - 1;
    return 1;
}

unsigned char uv_step_meets_node(ISS_G_tree_node* n, void* user, int a)
{
    bool decided = false;
    const unsigned char early = label_rules(n, a, &decided);
    if (decided) return early;
    const auto* s = static_cast<const step_record*>(user);
    return settle(n, a, ISS__uv_segment_meets_box(s->ua, s->va, s->ub, s->vb, n->parms));
}

// Model-space test of one step. Without flat axes it is a single clash with the box about the
// step, widened by the chordal deviation; with flat axes, each is tried in turn until one gives a
// hit.
unsigned char step_meets_node(ISS_G_tree_node* n, void* user, int a)
{
    bool decided = false;
    const unsigned char early = label_rules(n, a, &decided);
    if (decided) return early;
    const auto* s = static_cast<const step_record*>(user);
    const double linear = RES_linear();
    bool hit = false;
    bool any_flat = false;
    for (int k = 0; k < 3 && !hit; ++k) {
        if (!s->flat[k]) continue;
        any_flat = true;
        bool at_edge = false;
        for (int j = 1; j <= 2; ++j) {
            // The two axes other than k: for k = 2 this gives 0 and then 1.
            const int m = (k + j) % 3;
            const interval nb = box_axis(n->b, m);
            const interval rb = box_axis(s->region, m);
            if ((set(rb.low) && std::fabs(nb.low - rb.low) <= linear) ||
                (set(rb.high) && std::fabs(nb.high - rb.high) <= linear))
                at_edge = true;
        }
        // A node on the region's border is hit only if an end of the step lies in its box. A step
        // that merely passes through it, with both ends outside, leaves it unspent.
        if (at_edge)
            hit = COI_pvec_in_box(s->start, n->b, NULL_DOUBLE) || COI_pvec_in_box(s->end, n->b, NULL_DOUBLE);
        else
            hit = COI_segment_box_clash(s->start, s->end, s->widening, n->b, NULL_DOUBLE) != 2;
    }
    if (!any_flat) hit = COI_boxes_clash(s->start, s->end, s->widening, n->b, NULL_DOUBLE) != 2;
    return settle(n, a, hit);
}

// State carried between the callbacks of one march. The previous point is meaningful only once
// points has reached 1, and the tree and context are borrowed, not owned.
struct mark_data {
    ISS_G_tree_node* root;
    ISS_G_context* context;
    node* surface_1;
    node* surface_2;
    unsigned char flat[3];
    box region;
    bool parametric;
    int points;
    cvec previous;
    cvec* start;
    cvec* end;
};

// The hvec of the chart at index i, or of the curve's start or end limit
// outside the chart.
bool chart_hvec(hvec* out, INTERSECTION_s* curve, int i)
{
    CHART_s* chart = curve->chart;
    // A false answer is no error: mark_tree_step then computes the parameters from the marched
    // points instead.
    if (chart == nullptr) return false;
    const int count = QCU_chart_count(chart);
    if (i >= 0 && i < count) {
        *out = reinterpret_cast<hvec*>(chart->hvec)[i];
        return true;
    }
    LIMIT_s* limit = i < 0 ? curve->start : curve->end;
    if (limit == nullptr) return false;
    *out = reinterpret_cast<hvec*>(limit->hvec)[0];
    return true;
}

int mark_tree_step(MAR_controls*, MAR_step** ring, void* user)
{
    auto* m = static_cast<mark_data*>(user);
    const MAR_step* step = ring[0];
    cvec current = *step->cvec;
    ++m->points;
    // A step needs two points, so the first is only remembered.
    if (m->points == 1) {
        m->previous = current;
        return MAR_accept;
    }
    step_record s{};
    s.region = m->region;
    for (int k = 0; k < 3; ++k) s.flat[k] = m->flat[k];
    ISS_G_node_test test = step_meets_node;
    if (m->parametric) {
        hvec a{}, b{};
        node* curve = current.curve;
        bool made = false;
        if (curve != nullptr && DS_node_type(curve) == INTERSECTION_nt) {
            auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
            double offset = 0.0;
            if (x->chart != nullptr) {
                const int i = QCU_chart_parameter_to_index(&offset, current.t, x->chart);
                // The step becomes the chart chord from point i to its neighbour in the curve's
                // sense. With 5 chart points, i = 4 and sense '+', j is 5 and the end limit is
                // used; with i = 0 and sense '-', j is -1 and the start limit is used.
                const int j = x->sense == '+' ? i + 1 : i - 1;
                made = chart_hvec(&a, x, i) && chart_hvec(&b, x, j);
            }
        }
        if (!made) {
            hvec_from_cvec(&a, m->surface_1, m->surface_2, &current);
            hvec_from_cvec(&b, m->surface_1, m->surface_2, &m->previous);
        }
        // The leaves' parms are compared with the control surface's parameters, so the same side
        // must be read from both hvecs.
        const int side = m->context->control_surface == m->surface_1 ? 0 : 1;
        for (hvec* h : {&a, &b})
            if (h->u[side] == NULL_DOUBLE || h->v[side] == NULL_DOUBLE)
                ISS__fill_hvec_parms(h, m->surface_1, m->surface_2);
        s.ua = a.u[side];
        s.va = a.v[side];
        s.ub = b.u[side];
        s.vb = b.v[side];
        test = uv_step_meets_node;
    } else {
        s.start = m->previous.pvec;
        s.end = current.pvec;
        const bool flat = m->flat[0] || m->flat[1] || m->flat[2];
        s.widening = flat || step->chordal_dev == NULL_DOUBLE ? 0.0 : step->chordal_dev;
    }
    // Updated before the null check below, so a step skipped for lack of parameters does not
    // stretch the next one.
    m->previous = current;
    if (m->parametric && (s.ua == NULL_DOUBLE || s.ub == NULL_DOUBLE || s.va == NULL_DOUBLE || s.vb == NULL_DOUBLE))
        return MAR_accept;
    // With a root label of 0, this step uses 3 and leaves the root at 2 or 3. The next step then
    // uses 5 or 6, whose a - 1 is at least 4, above every label left behind.
    const int a = m->root->label + 3;
    // Each pass labels one more leaf a: the loop ends within the leaf count.
    for (long guard = 0; guard < 100000000L; ++guard) {
        ISS_G_tree_node* leaf = ISS__walk_tree_labelled(m->root, test, &s, a);
        if (leaf == nullptr) break;
        // Spending the leaf is the caller's job, since the walk only labels it.
        leaf->spent = ISS_G_leaf_done;
        spend_parent_if_both(leaf);
    }
    return MAR_accept;
}

// Ends count as inside within the angular precision, so a value on a shared edge fits both
// neighbours; children[0] is searched first and wins. Null when no leaf holds the pair.
ISS_G_tree_node* leaf_of_parms(ISS_G_tree_node* n, double u, double v)
{
    if (n == nullptr) return nullptr;
    const double angular = RES_angular();
    auto holds = [&](const interval& i, double t) {
        return std::fabs(t - i.low) <= angular || std::fabs(t - i.high) <= angular || (t > i.low && t < i.high);
    };
    if (!holds(n->parms.u, u) || !holds(n->parms.v, v)) return nullptr;
    if (is_leaf(n)) return n;
    ISS_G_tree_node* found = leaf_of_parms(n->children[0], u, v);
    return found != nullptr ? found : leaf_of_parms(n->children[1], u, v);
}
}  // namespace

// Frees the nodes and the blocks they own. A parent's pointer to the given node is not cleared, so
// pass the root unless the parent is dropped too.
void ISS__free_tree(ISS_G_tree_node* tree)
{
    if (tree == nullptr) return;
    // Children before parents, without recursion.
    std::vector<ISS_G_tree_node*> order{tree};
    // Indexed rather than iterated, because push_back may reallocate the vector while it is being
    // read.
    for (std::size_t k = 0; k < order.size(); ++k)
        for (ISS_G_tree_node* c : order[k]->children)
            if (c != nullptr) order.push_back(c);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // The owned pointers are stored in the node, so they must be freed before it.
        for (void* block : (*it)->owned)
            if (block != nullptr) DS_free(block);
        DS_free(*it);
    }
}

// Refuses any non-zero mark, not just ISS_G_leaf_done, and spends the leaf as it accepts it, so
// repeated calls of ISS__next_unspent_leaf move on.
bool ISS__take_unspent_leaf(ISS_G_tree_node* leaf, void*)
{
    if (leaf->spent != 0) return false;
    leaf->spent = ISS_G_leaf_done;
    return true;
}

// Depth-first search for the first leaf the test accepts. The test must spend that leaf itself,
// otherwise the next call can return it again.
ISS_G_tree_node* ISS__next_unspent_leaf(ISS_G_tree_node* tree, ISS_G_leaf_test test, void* user)
{
    if (tree == nullptr || spent(tree)) return nullptr;
    if (is_leaf(tree)) {
        if (!test(tree, user)) return nullptr;
        // The second child is reached only after the first has yielded nothing.
        if (tree->index == 1 && tree->parent != nullptr) tree->parent->spent = ISS_G_leaf_done;
        return tree;
    }
    ISS_G_tree_node* leaf = ISS__next_unspent_leaf(tree->children[0], test, user);
    if (leaf == nullptr) leaf = ISS__next_unspent_leaf(tree->children[1], test, user);
    if (leaf != nullptr) {
        const ISS_G_tree_node* a = tree->children[0];
        const ISS_G_tree_node* b = tree->children[1];
        // An absent child counts as spent, so an inner node with one child can still be closed.
        if ((a == nullptr || spent(a)) && (b == nullptr || spent(b))) tree->spent = ISS_G_leaf_done;
    }
    return leaf;
}

// Returns one leaf per call, or null when the pass is over. Call it again with the same label and
// user data to get the next; finished subtrees are skipped by their labels.
ISS_G_tree_node* ISS__walk_tree_labelled(ISS_G_tree_node* tree, ISS_G_node_test test, void* user, int label)
{
    if (tree == nullptr) return nullptr;
    if (spent(tree)) {
        const ISS_G_tree_node* s = sibling(tree);
        // Carries spent marks upwards: when two inner siblings have both been spent by their own
        // leaves, their parent is closed here, a level above what spend_parent_if_both reaches.
        if (s != nullptr && spent(s)) tree->parent->spent = ISS_G_leaf_done;
        return nullptr;
    }
    if (!test(tree, user, label)) {
        tree->label = label;
        return nullptr;
    }
    if (is_leaf(tree)) {
        tree->label = label;
        const ISS_G_tree_node* s = sibling(tree);
        // With both siblings finished, the parent is raised from label - 1 to label, so the next
        // call does not enter it.
        if (s != nullptr && s->label == label) tree->parent->label = label;
        return tree;
    }
    ISS_G_tree_node* leaf = ISS__walk_tree_labelled(tree->children[0], test, user, label);
    if (leaf == nullptr) leaf = ISS__walk_tree_labelled(tree->children[1], test, user, label);
    if (leaf != nullptr) {
        const ISS_G_tree_node* a = tree->children[0];
        const ISS_G_tree_node* b = tree->children[1];
        if (a != nullptr && b != nullptr && a->label == label && b->label == label) tree->label = label;
    }
    return leaf;
}

// Exact test of a segment against a parameter rectangle, borders included. The ends must not be
// NULL_DOUBLE; mark_tree_step filters those out.
bool ISS__uv_segment_meets_box(double ua, double va, double ub, double vb, const uvbox& parms)
{
    const interval& u = parms.u;
    const interval& v = parms.v;
    if ((ua < u.low && ub < u.low) || (ua > u.high && ub > u.high) || (va < v.low && vb < v.low) ||
        (va > v.high && vb > v.high))
        return false;
    const double du = ub - ua;
    const double dv = vb - va;
    // A segment parallel to an axis that survived the range checks must touch the rectangle, and
    // returning here avoids dividing by a vanishing du or dv.
    if (std::fabs(du) <= relative_tiny || std::fabs(dv) <= relative_tiny) return true;
    auto v_at = [&](double uu) { return va + dv * (uu - ua) / du; };
    auto u_at = [&](double vv) { return ua + du * (vv - va) / dv; };
    auto within = [](double t, const interval& i) { return t >= i.low && t <= i.high; };
    // The ranges overlap, so it is enough that the line crosses a side. For the unit square and
    // the segment (-1, 0.5) to (0.5, 2), the crossings are v = 1.5 and 2.5, u = -1.5 and -0.5: all
    // outside, so a miss.
    return within(v_at(u.low), v) || within(v_at(u.high), v) || within(u_at(v.low), u) || within(u_at(v.high), u);
}

// Spends every leaf the marched curve is found to meet. The context is needed even when a frame is
// given, because pe and the control surface come from it.
void ISS__mark_tree_along_curve(ISS_G_tree_node* tree, ISS_frame* frame, cvec* start, cvec* end,
                                ISS_G_context* context)
{
    if (tree == nullptr || spent(tree) || start == nullptr || end == nullptr || start->curve == nullptr) return;
    mark_data m{};
    m.root = tree;
    m.context = context;
    m.surface_1 = frame != nullptr ? frame->surface_1 : context->surface_1;
    m.surface_2 = frame != nullptr ? frame->surface_2 : context->surface_2;
    m.parametric = context->pe != 0;
    m.region = frame != nullptr ? frame->b : context->working_box;
    const double linear = RES_linear();
    for (int k = 0; k < 3; ++k) {
        const interval i = box_axis(m.region, k);
        // An axis is flat only if both bounds are set and lie no further apart than the linear
        // precision; an unbounded axis never is.
        m.flat[k] = set(i.low) && set(i.high) && i.high - i.low <= linear ? 1 : 0;
    }
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_step_request request{};
    // mark_tree_step widens its boxes by this deviation.
    request.chordal_dev = 1;
    request.history = 1;
    request.parameter = 2;
    MAR_result result{};
    // The outcome is not examined: if the march ends early, the leaves spent so far stay spent.
    MAR_control(&result, start, end, &controls, nullptr, &request, mark_tree_step, &m);
}

void ISS__mark_tree_with_results(ISS_G_tree_node* tree, ISS_frame* frame, ISS_segment* pieces,
                                 ISS_svec_pair* located, ISS_G_context* context)
{
    if (tree == nullptr) return;
    long guard = 0;
    // The guard bounds the loop should the list be cyclic.
    for (ISS_segment* s = pieces; s != nullptr && guard < 10000000L; s = s->next, ++guard)
        if (s->start != nullptr && s->end != nullptr && s->start->curve != nullptr)
            ISS__mark_tree_along_curve(tree, frame, s->start, s->end, context);
    node* first_surface = frame != nullptr ? frame->surface_1 : context->surface_1;
    guard = 0;
    for (ISS_svec_pair* p = located; p != nullptr && guard < 10000000L; p = p->next, ++guard) {
        if (p->svec_1 == nullptr || p->svec_2 == nullptr) continue;
        ISS_G_tree_node* leaf = nullptr;
        if (context->pe)
            leaf = ISS__tree_leaf_of_svec(tree, context->control_surface == first_surface ? p->svec_1 : p->svec_2);
        else
            leaf = ISS__leaf_of_pvec(tree, ISS_G_mid_point(p->svec_1, p->svec_2));
        // Only the leaf is marked; its parent follows when a labelled walk meets both children
        // spent.
        if (leaf != nullptr) leaf->spent = ISS_G_leaf_done;
    }
}

// Null when the point cannot be parameterised or lies outside the tree's ranges.
ISS_G_tree_node* ISS__tree_leaf_of_svec(ISS_G_tree_node* tree, svec* s)
{
    if (tree == nullptr || s == nullptr || s->surface == nullptr) return nullptr;
    if (QSU_parameterise_svec(s) == 2) return nullptr;
    QSU_p_space_class p{};
    QSU_classify_p_space(&p, s->surface);
    double u = s->u;
    double v = s->v;
    // The leaf search compares plain numbers, so a periodic value must first be brought into the
    // base range: with a range of 0 to 10, 12 becomes 2. Only the local copies are shifted.
    if (p.u_start == QSU_periodic && p.u_end == QSU_periodic && set(p.u.low) && set(p.u.high) && p.u.high > p.u.low)
        RES_pull_parm_into_interval(u, p.u.low, p.u.high, p.u.high - p.u.low);
    if (p.v_start == QSU_periodic && p.v_end == QSU_periodic && set(p.v.low) && set(p.v.high) && p.v.high > p.v.low)
        RES_pull_parm_into_interval(v, p.v.low, p.v.high, p.v.high - p.v.low);
    return ISS__leaf_of_parms(tree, u, v);
}

ISS_G_tree_node* ISS__leaf_of_parms(ISS_G_tree_node* tree, double u, double v) { return leaf_of_parms(tree, u, v); }

// Boxes of neighbouring leaves can share a point; the first one found in child order is returned.
// A point in an inner box but in neither child's gives null.
ISS_G_tree_node* ISS__leaf_of_pvec(ISS_G_tree_node* tree, vector point)
{
    if (tree == nullptr || !COI_pvec_in_box(point, tree->b, NULL_DOUBLE)) return nullptr;
    if (is_leaf(tree)) return tree;
    ISS_G_tree_node* found = ISS__leaf_of_pvec(tree->children[0], point);
    return found != nullptr ? found : ISS__leaf_of_pvec(tree->children[1], point);
}

// Always returns out, even on failure, so callers must check each u and v for NULL_DOUBLE. Index 0
// belongs to surface_1 and index 1 to surface_2.
hvec* hvec_from_cvec(hvec* out, node* surface_1, node* surface_2, cvec* c)
{
    out->pvec = c->pvec;
    out->tangent = null_vector;
    out->t = NULL_DOUBLE;
    node* surfaces[2] = {surface_1, surface_2};
    for (int k = 0; k < 2; ++k) {
        svec s{surfaces[k], c->pvec, NULL_DOUBLE, NULL_DOUBLE};
        const bool made = QCS_svec_from_cvec(&s, surfaces[k], c) == 0 && set(s.u) && set(s.v);
        if (!made) {
            // Start afresh, as the failed attempt may have left one parameter set.
            s = svec{surfaces[k], c->pvec, NULL_DOUBLE, NULL_DOUBLE};
            if (QSU_parameterise_svec(&s) == 2) {
                ERR_report(module_name, file_label, "hvec_from_cvec", ERR_mild_internal, 0,
                           "Failure to parameterise svec");
                s.u = s.v = NULL_DOUBLE;
            }
        }
        out->u[k] = s.u;
        out->v[k] = s.v;
    }
    return out;
}

// Recomputes both surfaces' parameters from the point, even if just one was missing. Where that
// fails, the old values stay, so a null can remain.
void ISS__fill_hvec_parms(hvec* h, node* surface_1, node* surface_2)
{
    node* surfaces[2] = {surface_1, surface_2};
    for (int k = 0; k < 2; ++k) {
        svec s{surfaces[k], h->pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&s) != 2 && set(s.u) && set(s.v)) {
            h->u[k] = s.u;
            h->v[k] = s.v;
        }
    }
}
