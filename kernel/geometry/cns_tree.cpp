// CNS_TREE: subdivision trees of B-curves, B-surfaces and offset surfaces,
// their cache on the geometry, and the leaf enquiries.
//
// A tree cuts the parameter box of its geometry, by repeated two-way splits,
// into leaves over which the geometry is nearly flat (straight) and evenly
// parameterised; each leaf keeps its parameter box, the model-space box of
// the geometry over it and the point at its centre.
//
// Invariants:
//  - a cached tree (surface controls 1, 2, 5; curve controls 6, 7) has one
//    stored structure (SU_TREE or CU_TREE) on its holder (SURFACE_DATA,
//    OFFSET_SURF, PE_SURF or CURVE_DATA) and one record per kernel thread in
//    the holder geometry's table (ephemeral class 105); the records share the
//    stored structure's arrays and own only their leaf boxes, points and
//    intervals, which any thread can rebuild from the stored structure;
//  - the stored structure takes its holder's permanence, and every store
//    into a permanent node is logged first;
//  - an uncached surface tree (controls 3, 4) lives wholly in the caller's
//    temporary frame and never touches the table's entries;
//  - no tree is deeper than `CNS_tree_depth_cap`, so every count and
//    reference fits its 16-bit field;
//  - lock 8 is taken around build, ensure and delete only while kernel
//    threads run.
//
// Life of a cached tree: absent -> (build) stored + thread record ->
// (delete, keep stored) stored only -> (build) stored + rebuilt record ->
// (delete) absent.
#include "kernel/geometry/cns.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_TREE";
constexpr int lock_tree = 8;

// Splits at discontinuities stop at this depth.
constexpr int discontinuity_depth_limit = 8;
// A jump of the derivative length by this factor makes a discontinuity
// significant.
constexpr double significant_jump = 5.0;

// ---------------------------------------------------------------------------
// Threads and locks
// ---------------------------------------------------------------------------

int thread_index() { return PTH_thread_system_running ? PTH_self() : 0; }

// Size of a new table: a thread uses the entry at its own index, with entry 0 for the calling
// thread, so 4 workers need 5 entries. The clamp keeps a negative or excessive worker count from
// giving a size the indices don't match.
int table_entries()
{
    const int workers = PTH_multiprocessing_available ? std::clamp(PTH_worker_count, 0, PTH_max_workers) : 0;
    return workers + 1;
}

// Holds the tree lock for the life of the object, so an early return or an unwinding exception in
// an entry still frees it.
class tree_lock {
public:
    tree_lock(const char* routine) : held_(PTH_thread_system_running)
    {
        // The running state is remembered in `held_` rather than asked again at the end: if
        // threads start or stop meanwhile, the destructor still frees exactly what the constructor
        // took.
        if (held_) PTH_get_lock(lock_tree, module_name, routine, thread_index());
    }
    ~tree_lock()
    {
        if (held_) PTH_free_lock(lock_tree);
    }
    // A copy would free the lock a second time when it goes out of scope.
    tree_lock(const tree_lock&) = delete;
    tree_lock& operator=(const tree_lock&) = delete;

private:
    bool held_;
};

// ---------------------------------------------------------------------------
// The per-thread table
// ---------------------------------------------------------------------------

struct tree_table {
    CNS_tree_t* entries;
    int count;
};

// The count comes from the size of the block, not from the present worker count, so a table keeps
// the length it was made with. A geometry with no table gives null entries and a count of 0.
tree_table find_table(node* geometry)
{
    void* block = DS_find_ephemeral(geometry, CNS_tree_ephemeral);
    if (block == nullptr) return {nullptr, 0};
    return {static_cast<CNS_tree_t*>(block), DS_node_size(block) / static_cast<int>(sizeof(CNS_tree_t))};
}

// Returns the existing table whatever its length; it is not enlarged when more workers have
// appeared since, and `table_entry` then answers null for the indices beyond it.
tree_table ensure_table(node* geometry)
{
    tree_table table = find_table(geometry);
    if (table.entries != nullptr) return table;
    const int n = table_entries();
    void* block = DS_alloc(n * static_cast<int>(sizeof(CNS_tree_t)), 1, nullptr);
    DS_attach_ephemeral(geometry, block, CNS_tree_ephemeral);
    return {static_cast<CNS_tree_t*>(block), n};
}

// Null means that the thread has no slot at all, which differs from a slot holding a null handle.
// Callers test both before they read or store a handle.
CNS_tree_t* table_entry(const tree_table& table, int t)
{
    return table.entries != nullptr && t < table.count ? &table.entries[t] : nullptr;
}

// The calling thread's view: the thread's own entry is all that is left.
// Clears the other side's entries as it tests (the calling thread clears the
// workers', a worker the calling thread's).
bool CNS__tree_table_empty(const tree_table& table, int t)
{
    // This test also writes to the table, so it belongs inside the lock and after the caller has
    // taken its own handle out. For thread 0 the workers' entries are dropped unread, and entry 0
    // alone decides.
    if (t == 0) {
        for (int i = 1; i < table.count; ++i) table.entries[i] = nullptr;
        return table.entries[0] == nullptr;
    }
    // For a worker the loop covers its own entry as well, so an entry that `take_handle` has not
    // yet cleared makes the table count as in use, as does the entry of another worker.
    table.entries[0] = nullptr;
    for (int i = 1; i < table.count; ++i) {
        if (table.entries[i] != nullptr) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Array nodes
// ---------------------------------------------------------------------------

template <class T>
T* alloc_values(int type, int n, int permanence, void* contemporary)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, n, permanence, static_cast<node*>(contemporary)));
}

// The null fill makes an unwritten slot recognisable: the restore functions skip a leaf whose low
// parameter is still null.
REAL_VALUES_s* null_reals(int n, int permanence, void* near)
{
    auto* a = alloc_values<REAL_VALUES_s>(REAL_VALUES_nt, n, permanence, near);
    for (int i = 0; i < n; ++i) a->values[i] = NULL_DOUBLE;
    return a;
}

// The null is narrowed to 16 bits here, so a test of a stored value against it has to narrow
// NULL_INT in the same way.
SHORT_VALUES_s* null_shorts(int n, int permanence, void* near)
{
    auto* a = alloc_values<SHORT_VALUES_s>(SHORT_VALUES_nt, n, permanence, near);
    for (int i = 0; i < n; ++i) a->values[i] = static_cast<short>(NULL_INT);
    return a;
}

// The fill is a placeholder chosen by the caller. For split directions `flatten_subtree` replaces
// it with 'U' or 'V', and for leaf marks with the mark of the subdivision node.
CHAR_VALUES_s* filled_chars(int n, char c, int permanence, void* near)
{
    auto* a = alloc_values<CHAR_VALUES_s>(CHAR_VALUES_nt, n, permanence, near);
    for (int i = 0; i < n; ++i) a->values[i] = c;
    return a;
}

BOX_VALUES_s* null_boxes(int n, int permanence, void* near)
{
    auto* a = alloc_values<BOX_VALUES_s>(BOX_VALUES_nt, n, permanence, near);
    for (int i = 0; i < n; ++i) a->values[i] = null_box;
    return a;
}

POINT_VALUES_s* null_points(int n, int permanence, void* near)
{
    auto* a = alloc_values<POINT_VALUES_s>(POINT_VALUES_nt, n, permanence, near);
    for (int i = 0; i < n; ++i) a->values[i] = null_vector;
    return a;
}

template <class T>
void free_node(T*& n)
{
    // The pointer is taken by reference and nulled, so freeing the same field twice does nothing
    // the second time, and a field that was not filled for this kind of tree may be passed as it
    // is.
    if (n != nullptr) DS_free(n);
    n = nullptr;
}

void log_node(void* n) { DS_log_if_old(static_cast<node*>(n)); }

// ---------------------------------------------------------------------------
// Holders of the stored structure
// ---------------------------------------------------------------------------

// The SURFACE_DATA, OFFSET_SURF or PE_SURF node whose `tree` field holds a
// surface's SU_TREE (made when `make` is set and the B-surface has no
// data); null for other kinds.
node* surface_holder(node* surface, bool make)
{
    switch (DS_node_type(surface)) {
    case B_SURFACE_nt: {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        // The build of a stored tree passes `make`; the look-up before a build and the deletes do
        // not, so asking for a tree creates no data node. A B-surface without data then has a null
        // holder.
        if (b->data == nullptr && make) QSU_b_surf_init_data(b);
        return reinterpret_cast<node*>(b->data);
    }
    case OFFSET_SURF_nt:
    case PE_SURF_nt:
        return surface;
    default:
        return nullptr;
    }
}

SU_TREE_s** stored_surface_tree_field(node* holder)
{
    // Accepting a null holder lets callers pass the result of `surface_holder` straight in and
    // test the returned field once.
    if (holder == nullptr) return nullptr;
    switch (DS_node_type(holder)) {
    case SURFACE_DATA_nt:
        return &reinterpret_cast<SURFACE_DATA_s*>(holder)->tree;
    case OFFSET_SURF_nt:
        return &reinterpret_cast<OFFSET_SURF_s*>(holder)->tree;
    case PE_SURF_nt:
        return &reinterpret_cast<PE_SURF_s*>(holder)->tree;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Records and handles
// ---------------------------------------------------------------------------

// A handle and its record: beside `near` (the table) for cached trees, in
// the current temporary frame for `near` null.
CNS_tree_t make_handle(void* near)
{
    // A handle is a block holding one pointer to the record, so the table and the callers share
    // the handle while the record stays behind one more step. Both blocks have to be freed, which
    // `free_handle` does.
    auto* handle = static_cast<CNS_tree_t>(DS_alloc(static_cast<int>(sizeof(CNS_tree*)), 2,
                                                    static_cast<node*>(near)));
    auto* record = static_cast<CNS_tree*>(DS_alloc(static_cast<int>(sizeof(CNS_tree)), 2,
                                                   reinterpret_cast<node*>(handle)));
    *record = CNS_tree{};
    // Null errors mean not yet measured; the build or the restore overwrites them once the leaves
    // are judged or the stored values are read.
    record->angular_error = NULL_DOUBLE;
    record->distance_error = NULL_DOUBLE;
    *handle = record;
    return handle;
}

// The record's own leaf arrays, null-filled, beside the record (cached) or
// in the current frame.
void make_leaf_arrays(CNS_tree* record, bool surface, void* near)
{
    // The length is read from the record, so `n_leaves` has to be set before this call. Curves
    // leave the two v arrays null, which `free_node` accepts.
    const int n = record->n_leaves;
    record->leaf_boxes = null_boxes(n, DS_temporary, near);
    record->leaf_pvecs = null_points(n, DS_temporary, near);
    record->leaf_u_lo = null_reals(n, DS_temporary, near);
    record->leaf_u_hi = null_reals(n, DS_temporary, near);
    if (surface) {
        record->leaf_v_lo = null_reals(n, DS_temporary, near);
        record->leaf_v_hi = null_reals(n, DS_temporary, near);
    }
}

// Frees what any thread can compute again from the split parameters. The leaf marks belong here
// too, because no stored structure has a place for them.
void free_own_arrays(CNS_tree* r)
{
    free_node(r->leaf_boxes);
    free_node(r->leaf_pvecs);
    free_node(r->leaf_u_lo);
    free_node(r->leaf_u_hi);
    free_node(r->leaf_v_lo);
    free_node(r->leaf_v_hi);
    free_node(r->leaf_marks);
}

// For a cached tree these same nodes also hang on the stored structure. Once they are freed here,
// the structure has to be dropped without its arrays, or they would be freed twice.
void free_shared_arrays(CNS_tree* r)
{
    free_node(r->split_parms);
    free_node(r->split_dirs);
    free_node(r->branch_parents);
    free_node(r->branch_lo_children);
    free_node(r->branch_hi_children);
    free_node(r->leaf_parents);
    free_node(r->leaf_u_splits);
    free_node(r->leaf_v_splits);
}

void free_handle(CNS_tree_t handle)
{
    // The record is freed first because its address is read through the handle.
    DS_free(*handle);
    DS_free(handle);
}

// ---------------------------------------------------------------------------
// Subdivision nodes and the flattening into tree arrays
// ---------------------------------------------------------------------------

// A node of a finished subdivision, in the current temporary frame until
// `flatten_subtree` frees it (a failure while the subdivision is half built
// leaves its nodes to the frame, which the failure's unwinding frees).
struct sub_node {
    sub_node* parent;
    bool leaf;
    bool low_side;
    // Meaningful in a branch; a leaf keeps the default of 1 and a null `split`.
    int direction;  // 1 u (or t), 2 v
    double split;
    sub_node* low;
    sub_node* high;
    box leaf_box;
    vector centre;
    interval u;
    interval v;
    // The errors measure how far the leaf's edges bend in u and in v; `flatten_subtree` turns them
    // into regular split counts for trees that have the count arrays. Curve leaves keep 0.
    double u_error;
    double v_error;
    // '=' is an ordinary leaf, 'M' a leaf of a marked tree stopped by its depth, and '?' a leaf of
    // a control that sets no mark.
    char mark;
};

// Makes a node with null values. The caller fills in what applies: a leaf gets its box, centre and
// ranges, and a branch gets its split and then its children, which need the branch as their
// parent.
sub_node* new_sub_node(sub_node* parent, bool leaf, bool low_side)
{
    auto* n = static_cast<sub_node*>(DS_alloc(static_cast<int>(sizeof(sub_node)), 2, nullptr));
    n->parent = parent;
    n->leaf = leaf;
    n->low_side = low_side;
    n->direction = 1;
    n->split = NULL_DOUBLE;
    n->leaf_box = null_box;
    n->centre = null_vector;
    n->u = null_interval;
    n->v = null_interval;
    n->u_error = 0.0;
    n->v_error = 0.0;
    n->mark = '?';
    return n;
}

// A cubic whose second differences are at most x departs from its chords by at most 0.75 x / m²
// when cut into m equal pieces. So n is the floor of sqrt(0.75 x / h), and a straight edge with x
// = 0 needs no splits. The tolerance h must be greater than 0.
int splits_for_error(double x, double* h)
{
    int n = static_cast<int>(AGA_floor(AGA_sqrt(0.75 * x / *h)));
    // Above ten splits the count is held and the tolerance raised to the value that gives exactly
    // ten. With x = 3 and h = 0.01 the root is 15, so n becomes 10 and h becomes 0.0225; sqrt(2.25
    // / 0.0225) is 10.
    if (n > 10) {
        n = 10;
        *h = 0.75 * 0.01 * x;
    }
    return n;
}

struct flatten_state {
    CNS_tree* record;
    int leaves;
    int branches;
    double error;  // E, raised by leaves needing more than 10 splits
    bool surface;
};

// Writes a subdivision into the record's arrays, low side before high. A child reference b >= 0 is
// branch b, and -1 - l is leaf l. A parent reference is the parent's index from its high side and
// -1 - parent from its low side, so leaf 2 as the low child of branch 0 stores -3 in the branch
// and -1 in the leaf.
void flatten_subtree(flatten_state& s, sub_node* n, int parent, bool low_side)
{
    CNS_tree* r = s.record;
    if (!n->leaf) {
        // The number is taken before the children are visited, which makes the numbering preorder.
        // `restore_branch` counts in the same order and depends on it.
        const int b = s.branches++;
        if (parent == NULL_INT) {
            r->branch_parents->values[b] = static_cast<short>(NULL_INT);
        } else if (low_side) {
            r->branch_lo_children->values[parent] = static_cast<short>(b);
            r->branch_parents->values[b] = static_cast<short>(-1 - parent);
        } else {
            r->branch_hi_children->values[parent] = static_cast<short>(b);
            r->branch_parents->values[b] = static_cast<short>(parent);
        }
        r->split_parms->values[b] = n->split;
        // The child slots start null and are filled by the two recursive calls below, each child
        // writing its own number into its parent.
        r->branch_lo_children->values[b] = static_cast<short>(NULL_INT);
        r->branch_hi_children->values[b] = static_cast<short>(NULL_INT);
        if (s.surface) r->split_dirs->values[b] = n->direction == 1 ? 'U' : 'V';
        // The children are read out before the node is freed; after that the walk needs nothing
        // more from it, since the parent is known by index.
        sub_node* low = n->low;
        sub_node* high = n->high;
        DS_free(n);
        flatten_subtree(s, low, b, true);
        flatten_subtree(s, high, b, false);
        return;
    }
    // Leaves are numbered separately from branches, in order from the low side to the high side. A
    // tree of b branches has b + 1 leaves.
    const int l = s.leaves++;
    if (parent == NULL_INT) {
        r->leaf_parents->values[l] = static_cast<short>(NULL_INT);
    } else if (low_side) {
        r->branch_lo_children->values[parent] = static_cast<short>(-1 - l);
        r->leaf_parents->values[l] = static_cast<short>(-1 - parent);
    } else {
        r->branch_hi_children->values[parent] = static_cast<short>(-1 - l);
        r->leaf_parents->values[l] = static_cast<short>(parent);
    }
    r->leaf_boxes->values[l] = n->leaf_box;
    r->leaf_pvecs->values[l] = n->centre;
    // The record has marks just for control 3; in other trees the node's mark is dropped here.
    if (r->leaf_marks != nullptr) r->leaf_marks->values[l] = n->mark;
    r->leaf_u_lo->values[l] = n->u.low;
    r->leaf_u_hi->values[l] = n->u.high;
    if (s.surface) {
        r->leaf_v_lo->values[l] = n->v.low;
        r->leaf_v_hi->values[l] = n->v.high;
        if (r->leaf_u_splits != nullptr) {
            // Each direction gets half of the tree's distance error, so that the two together stay
            // within it.
            double h = s.error / 2.0;
            const double h0 = h;
            // The v count uses the tolerance that the u count may just have raised.
            const int nu = splits_for_error(n->u_error, &h);
            const int nv = splits_for_error(n->v_error, &h);
            // A raised tolerance becomes the error of the whole tree and applies to the leaves
            // after this one. Leaves already counted keep their finer splits. For example E = 0.02
            // gives h = 0.01; if a leaf raises h to 0.0225, E becomes 0.045.
            if (h != h0) s.error = 2.0 * h;
            r->leaf_u_splits->values[l] = static_cast<short>(nu);
            r->leaf_v_splits->values[l] = static_cast<short>(nv);
        }
    }
    DS_free(n);
}

// Logs the permanent shared arrays before the walk writes them.
void log_shared_arrays(CNS_tree* r)
{
    log_node(r->split_parms);
    log_node(r->split_dirs);
    log_node(r->branch_parents);
    log_node(r->branch_lo_children);
    log_node(r->branch_hi_children);
    log_node(r->leaf_parents);
    log_node(r->leaf_u_splits);
    log_node(r->leaf_v_splits);
}

// Walks a stored structure in preorder from the root box, giving each leaf
// its parameter box. The walk is bounded by the counts: a structure whose
// references run past them stops the walk (its leaves keep null intervals).
struct restore_state {
    CNS_tree* record;
    int leaves;
    int branches;
    bool surface;
};

// A leaf beyond the stored count is ignored, so the arrays are not written past their length.
void restore_leaf(restore_state& s, interval u, interval v)
{
    if (s.leaves >= s.record->n_leaves) return;
    const int l = s.leaves++;
    s.record->leaf_u_lo->values[l] = u.low;
    s.record->leaf_u_hi->values[l] = u.high;
    if (s.surface) {
        s.record->leaf_v_lo->values[l] = v.low;
        s.record->leaf_v_hi->values[l] = v.high;
    }
}

// Repeats the walk of `flatten_subtree` with counters. The sign of a child reference tells branch
// from leaf, but its value is not followed: the n-th branch met is taken to be branch n, so the
// arrays must be in preorder.
void restore_branch(restore_state& s, interval u, interval v, int depth)
{
    CNS_tree* r = s.record;
    // The depth is bounded besides the count, so the recursion stays shallow even when the
    // references describe one long chain.
    if (s.branches >= r->n_branches || depth > 2 * CNS_tree_depth_cap + 2) return;
    const int b = s.branches++;
    const double at = r->split_parms->values[b];
    // Curve trees have no direction array, so for them the split is taken in the first interval
    // without reading it.
    const bool split_u = !s.surface || r->split_dirs->values[b] == 'U';
    interval u_lo = u, u_hi = u, v_lo = v, v_hi = v;
    // The two children share the split parameter as a common end. A u range of 0 to 4 split at 1
    // gives 0 to 1 and 1 to 4, with v unchanged in both.
    if (split_u) {
        u_lo.high = at;
        u_hi.low = at;
    } else {
        v_lo.high = at;
        v_hi.low = at;
    }
    if (r->branch_lo_children->values[b] < 0) restore_leaf(s, u_lo, v_lo);
    else restore_branch(s, u_lo, v_lo, depth + 1);
    if (r->branch_hi_children->values[b] < 0) restore_leaf(s, u_hi, v_hi);
    else restore_branch(s, u_hi, v_hi, depth + 1);
}

void restore_leaf_ranges(CNS_tree* r, interval u, interval v, bool surface)
{
    restore_state s{r, 0, 0, surface};
    // A tree without branches has no split arrays, and its single leaf covers the whole range.
    if (r->n_branches == 0) restore_leaf(s, u, v);
    else restore_branch(s, u, v, 0);
}

// ---------------------------------------------------------------------------
// Parameter tests of leaves
// ---------------------------------------------------------------------------

int CNS__parm_in_interval(double t, double lo, double hi, double period)
{
    // Answers 0 outside, 1 strictly inside and 2 within the angular precision of an end. The ends
    // are tested first, so a parameter just inside an end also gives 2.
    const double tol = RES_angular();
    auto test = [&](double x) {
        if (std::fabs(lo - x) <= tol || std::fabs(hi - x) <= tol) return 2;
        if (lo < x && x < hi) return 1;
        return 0;
    };
    const int first = test(t);
    // The unshifted parameter decides when it already hits or when the direction has no period.
    if (first != 0 || period == NULL_DOUBLE || !(period > 0.0)) return first;
    // Whole periods in one step: a far parameter (a null double) must not
    // cost one addition per period.
    if (t < lo - tol) t += std::ceil((lo - tol - t) / period) * period;
    // The first shift can overshoot the interval, and this one then brings the parameter back. For
    // the interval 5 to 7 with period 6.283, t = 0.5 moves to 6.783 and gives 1, while t = 2 moves
    // to 8.283, returns to 2 and gives 0.
    if (t > hi + tol) t -= std::ceil((t - hi - tol) / period) * period;
    return test(t);
}

// Three tests are enough: if neither end of `a` lies in `b`, the two can meet just when `a`
// contains `b`, and then the low end of `b` lies in `a`. Sharing an end counts, so 0 to 1 touches
// 1 to 2.
bool CNS__intervals_touch(interval a, interval b, double period)
{
    if (CNS__parm_in_interval(a.low, b.low, b.high, period) != 0) return true;
    if (CNS__parm_in_interval(a.high, b.low, b.high, period) != 0) return true;
    return CNS__parm_in_interval(b.low, a.low, a.high, period) != 0;
}

// The periods of a surface's parameter directions (null where not periodic).
void periods_of(double* u_period, double* v_period, node* surface)
{
    // A direction's period is the width of its whole range, and a null period switches the
    // wrapping in `CNS__parm_in_interval` off.
    QSU_p_space_class space{};
    space.u_start = space.v_start = -1;
    QSU_classify_p_space(&space, surface);
    *u_period = space.u_start == QSU_periodic ? space.u.high - space.u.low : NULL_DOUBLE;
    *v_period = space.v_start == QSU_periodic ? space.v.high - space.v.low : NULL_DOUBLE;
}

// ---------------------------------------------------------------------------
// Curve trees
// ---------------------------------------------------------------------------

// A curve point with its derivatives: `d1` from inside the interval (from
// below at a discontinuity), `d2` from above; a middle record holds both.
struct curve_record {
    vector point;
    vector d1;
    vector d2;
    double t;
};

constexpr curve_record null_curve_record{null_vector, null_vector, null_vector, NULL_DOUBLE};

// State of one curve build, shared by the whole recursion. The counts of leaves and branches size
// the stored arrays afterwards, so each node made has to be counted.
struct curve_context {
    node* curve;
    QCU_p_space_class space;
    int closure;
    int depth_limit;
    int leaves;
    int branches;
    int n_discontinuities;
    curve_record* discontinuities;
    // The worst values over the leaves that passed the split test; a leaf stopped by depth or
    // width adds nothing. They become the angular and distance errors of the tree.
    double smallest_cosine;
    double largest_flatness;
    QCU_region region;
};

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Error of predicting Q from A along the steps by A's first-order Taylor
// expansion, relative to |Q - A|; raises `flatness` by Q's distance from the
// tangent line (plane) of A, scaled by 0.5 / f.
double taylor_error(vector a_point, vector a_su, vector a_sv, double du, double dv, vector q, double f,
                    double* flatness)
{
    const double linear = RES_linear();
    const vector diff = q - a_point;
    const double d = length_of(diff);
    double r = 0.0;
    // Points closer than the linear precision have no usable chord to divide by, and their
    // relative error is taken as 0.
    if (d > linear) {
        vector predicted = a_point;
        if (du != 0.0 && !vector_is_null(a_su)) predicted = predicted + du * a_su;
        if (dv != 0.0 && !vector_is_null(a_sv)) predicted = predicted + dv * a_sv;
        r = length_of(predicted - q) / d;
    }
    const double z = RES_relative;
    // A derivative counts for the flatness when its step is not zero and it is long enough to give
    // a direction. With none usable, the distance falls back to the linear precision.
    const bool u_usable = std::fabs(du) > z && !vector_is_null(a_su) && length_of(a_su) >= linear;
    const bool v_usable = std::fabs(dv) > z && !vector_is_null(a_sv) && length_of(a_sv) >= linear;
    double h = linear;
    if (u_usable && v_usable) {
        // Both derivatives are scaled to unit length, so the length of their cross product is the
        // sine of the angle between them. Nearly parallel derivatives span no plane, and the
        // linear precision stands in for the distance.
        const vector n = cross(a_su, a_sv) * (1.0 / (length_of(a_su) * length_of(a_sv)));
        const double nl = length_of(n);
        h = nl >= linear ? std::fabs(dot(diff, n)) / nl : linear;
    } else if (u_usable || v_usable) {
        // With one usable direction this is the distance of Q from the line through A along it.
        // The factor 0.5 / f then halves it for f = 1 and keeps it whole for f = 0.5.
        const vector dir = u_usable ? a_su : a_sv;
        h = length_of(cross(diff, dir * (1.0 / length_of(dir))));
    }
    *flatness = std::max(*flatness, (0.5 / f) * h);
    return r;
}

// Allows enough halvings for about one leaf per vertex, with an eighth added, but at least 8
// levels and at most the cap. 400 vertices give 450, and since 256 is too few and 512 is enough,
// the limit is 9.
int curve_depth_limit(node* curve)
{
    if (DS_node_type(curve) != B_CURVE_nt) return discontinuity_depth_limit;
    const int n = static_cast<int>(1.125 * QCU_b_curve_n_vertices(reinterpret_cast<B_CURVE_s*>(curve)));
    int limit = 8;
    while (limit < CNS_tree_depth_cap && (1 << limit) < n) ++limit;
    return limit;
}

// `which` is the place in the interval: 0 the start, evaluated from above, 2 the end, from below,
// and 1 the middle, from both sides. The derivative thus comes from inside the interval when the
// curve has discontinuities.
bool evaluate_curve_record(curve_record& r, const curve_context& c, int which)
{
    // A record without a parameter has nothing to evaluate, and one with a point was handed down
    // by the parent; both count as success.
    if (r.t == NULL_DOUBLE) return true;
    if (!vector_is_null(r.point)) return true;
    vector d[2];
    cvec out{};
    // Without significant discontinuities the two sides agree, and one evaluation serves both
    // derivatives.
    if (c.n_discontinuities == 0) {
        if (QCU_cvec_at_parm(&out, d, 1, r.t, c.curve) > 2) return false;
        r.point = d[0];
        r.d1 = d[1];
        r.d2 = d[1];
        return true;
    }
    // The middle may become the end of one child and the start of the other, so it keeps both
    // one-sided derivatives.
    if (which == 1) {
        vector above[2];
        if (QCU_handed_cvec_at_parm(&out, above, 1, r.t, c.curve, true) > 2) return false;
        if (QCU_handed_cvec_at_parm(&out, d, 1, r.t, c.curve, false) > 2) return false;
        r.point = d[0];
        r.d1 = d[1];
        r.d2 = above[1];
        return true;
    }
    if (QCU_handed_cvec_at_parm(&out, d, 1, r.t, c.curve, which == 0) > 2) return false;
    r.point = d[0];
    r.d1 = d[1];
    r.d2 = d[1];
    return true;
}

// The split test of curves: true with the split parameter when the
// interval is to be split.
bool split_test_cu(curve_context& c, curve_record rec[3], double tl, double th, int depth, double* s)
{
    const double a = RES_angular();
    const double mid = (tl + th) / 2.0;
    // These two exits come before the records are filled, so the leaf made from them may have to
    // evaluate its own centre.
    if (depth >= c.depth_limit) return false;
    if (std::fabs(th - tl) <= a) return false;
    // Over a whole closed or periodic curve the two ends coincide and their chord says nothing
    // about the shape, so the range is halved without measuring it.
    if ((c.closure == QCU_periodic || c.closure == QCU_closed) &&
        !(std::fabs(th - tl) - (c.space.range.high - c.space.range.low) < -a)) {
        *s = mid;
        return true;
    }
    // Records not handed down get their parameter here and their values just below.
    if (rec[0].t == NULL_DOUBLE) rec[0] = {null_vector, null_vector, null_vector, tl};
    if (rec[1].t == NULL_DOUBLE) rec[1] = {null_vector, null_vector, null_vector, mid};
    if (rec[2].t == NULL_DOUBLE) rec[2] = {null_vector, null_vector, null_vector, th};
    bool evaluated = true;
    for (int k = 0; k < 3 && evaluated; ++k) {
        if (!evaluate_curve_record(rec[k], c, k)) {
            // A record that failed is emptied, so that it is not passed to a child as evaluated.
            // The interval is then judged by the derivative cone alone.
            rec[k] = null_curve_record;
            evaluated = false;
        }
    }
    double flatness = RES_linear();
    if (evaluated) {
        const curve_record& st = rec[0];
        const curve_record& md = rec[1];
        const curve_record& en = rec[2];
        // The whole interval is predicted from each end to the other and the errors are added. On
        // a unit circle a quarter turn gives about 0.81 each way, 1.63 in all, which is under 1.8;
        // a half turn gives about 3.72 and is split.
        const double e = taylor_error(en.point, en.d1, null_vector, st.t - en.t, 0.0, st.point, 1.0, &flatness) +
                         taylor_error(st.point, st.d1, null_vector, en.t - st.t, 0.0, en.point, 1.0, &flatness);
        // The halves are tested as well, because errors inside the interval need not show between
        // its ends. The low half uses the middle's derivative from below and the high half the one
        // from above.
        const double e_lo =
            taylor_error(md.point, md.d1, null_vector, st.t - md.t, 0.0, st.point, 0.5, &flatness) +
            taylor_error(st.point, st.d1, null_vector, md.t - st.t, 0.0, md.point, 0.5, &flatness);
        const double e_hi =
            taylor_error(md.point, md.d2, null_vector, en.t - md.t, 0.0, en.point, 0.5, &flatness) +
            taylor_error(en.point, en.d1, null_vector, md.t - en.t, 0.0, md.point, 0.5, &flatness);
        // When one half is clearly the worse, the cut goes to the quarter point on its side. Over
        // 0 to 4 with e_lo = 2.5 and e_hi = 1 the cut is at 1; with similar halves it is at 2.
        if (e > 1.8 || e_lo > 1.8 || e_hi > 1.8) {
            if (std::fabs(e_lo - e_hi) > 0.3 && (e_lo > 1.8 || e_hi > 1.8))
                *s = e_hi < e_lo ? (3.0 * tl + th) / 4.0 : (tl + 3.0 * th) / 4.0;
            else
                *s = mid;
            return true;
        }
    }
    // The chords can look good while the tangent still turns in between, so the cone of the
    // derivative directions has the last word. If no cone can be found, the cosine stays 1 and the
    // interval is accepted.
    direction_cone cone = null_direction_cone;
    double cosine = 1.0;
    if (QCU_reg_derivative_bound(nullptr, &cone, c.curve, 1, tl, th, false, nullptr) == 0 &&
        cone.cosine != NULL_DOUBLE)
        cosine = cone.cosine;
    // A cosine of 0.875 is a half angle of about 29 degrees, so the angular error from accepted
    // leaves, twice the half angle, stays below about 1.02 radians.
    if (cosine < 0.875) {
        *s = mid;
        return true;
    }
    c.smallest_cosine = std::min(c.smallest_cosine, cosine);
    c.largest_flatness = std::max(c.largest_flatness, flatness);
    return false;
}

void refuse_control(const char* routine, int control, const char* otherwise)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Control enum $s.",
               control == CNS_tree_null ? "null" : otherwise);
}

// Cuts at a significant discontinuity first and asks the split test when there is none inside. It
// returns a leaf or a branch with both children built, and counts the node in the context.
sub_node* subdivide_cu(curve_context& c, curve_record rec[3], int control, double tl, double th, sub_node* parent,
                       int depth, bool low_side)
{
    const double a = RES_angular();
    double s = NULL_DOUBLE;
    curve_record low[3] = {null_curve_record, null_curve_record, null_curve_record};
    curve_record high[3] = {null_curve_record, null_curve_record, null_curve_record};
    if (depth < discontinuity_depth_limit && std::fabs(th - tl) > a) {
        const double mid = (tl + th) / 2.0;
        const curve_record* best = nullptr;
        for (int i = 0; i < c.n_discontinuities; ++i) {
            const curve_record& e = c.discontinuities[i];
            // A discontinuity within the angular precision of an end is skipped: it already bounds
            // the interval, and cutting there again would make an empty child.
            if (!(e.t - tl > a && th - e.t > a)) continue;
            // Among several, the one nearest the middle is taken, which keeps the tree shallow;
            // the others fall to the children.
            if (best == nullptr || std::fabs(e.t - mid) < std::fabs(best->t - mid)) best = &e;
        }
        if (best != nullptr) {
            s = best->t;
            // The low child ends here with the derivative from below, the high child starts here
            // with the one from above. Both go into `d1`, the field that the split test reads at
            // the ends of an interval.
            low[2] = {best->point, best->d1, null_vector, best->t};
            high[0] = {best->point, best->d2, null_vector, best->t};
        }
    }
    if (s == NULL_DOUBLE) {
        if (control != CNS_tree_curve && control != CNS_tree_curve_alias)
            refuse_control("subdivide_cu", control, "not appropriate for curve");
        if (split_test_cu(c, rec, tl, th, depth, &s)) {
            // The outer ends are passed on to save evaluating them again. They are unset when the
            // test split the interval before filling its records.
            if (rec[0].t != NULL_DOUBLE) low[0] = rec[0];
            if (rec[2].t != NULL_DOUBLE) high[2] = rec[2];
            // The middle record fits the children just when the cut is at the middle; after a cut
            // at a quarter point the new ends are evaluated afresh. The equality is exact because
            // both values come from the same expression.
            if (s == (tl + th) / 2.0 && rec[1].t != NULL_DOUBLE && !vector_is_null(rec[1].point)) {
                low[2] = {rec[1].point, rec[1].d1, null_vector, rec[1].t};
                high[0] = {rec[1].point, rec[1].d2, null_vector, rec[1].t};
            }
        }
    }
    if (s != NULL_DOUBLE) {
        ++c.branches;
        sub_node* branch = new_sub_node(parent, false, low_side);
        branch->direction = 1;
        branch->split = s;
        // Both children get the same split parameter as their common end, so no gap opens between
        // neighbouring leaves.
        branch->low = subdivide_cu(c, low, control, tl, s, branch, depth + 1, true);
        branch->high = subdivide_cu(c, high, control, s, th, branch, depth + 1, false);
        return branch;
    }
    ++c.leaves;
    sub_node* leaf = new_sub_node(parent, true, low_side);
    box b = null_box;
    QCU_reg_box(&b, c.curve, tl, th, false, &c.region);
    leaf->leaf_box = b;
    // The middle record serves as the centre when the split test evaluated it. Otherwise the point
    // is evaluated here, and the centre stays null if that fails.
    if (rec[1].t != NULL_DOUBLE && !vector_is_null(rec[1].point)) {
        leaf->centre = rec[1].point;
    } else {
        cvec out{};
        vector d[1];
        if (QCU_cvec_at_parm(&out, d, 0, (tl + th) / 2.0, c.curve) <= 2) leaf->centre = d[0];
    }
    leaf->u = {tl, th};
    leaf->mark = '=';
    return leaf;
}

// Significant tangent discontinuities of the curve, in the current frame.
void fill_curve_discontinuities(curve_context& c)
{
    // Fills the table with the parameters where the length of the first derivative jumps, so that
    // the subdivision can cut there. A tangent that turns but keeps its length gives a ratio of 1
    // and is left out.
    QCU_discontinuity_list list{nullptr, 0};
    if (QCU_reg_discontinuities(&list, c.curve, 1, 1, c.space.range.low, c.space.range.high, false) != 0 ||
        list.count <= 0) {
        // A failing call can still have returned a list, which has to be freed.
        if (list.count > 0) QCU_free_discontinuities(&list);
        return;
    }
    c.discontinuities = static_cast<curve_record*>(
        DS_alloc(list.count * static_cast<int>(sizeof(curve_record)), 2, nullptr));
    for (int i = 0; i < list.count; ++i) c.discontinuities[i] = null_curve_record;
    const double linear = RES_linear();
    int k = 0;
    for (QCU_discontinuity* d = list.head; d != nullptr && k < list.count; d = d->next) {
        cvec out{};
        vector below[2], above[2];
        if (QCU_handed_cvec_at_parm(&out, below, 1, d->parameter, c.curve, false) > 2) continue;
        if (QCU_handed_cvec_at_parm(&out, above, 1, d->parameter, c.curve, true) > 2) continue;
        // The small addition keeps the ratios finite when a derivative vanishes on one side.
        const double m1 = length_of(below[1]) + 0.1 * linear;
        const double m2 = length_of(above[1]) + 0.1 * linear;
        // Both ratios are tested, so a jump up and a jump down count alike: lengths of 1 and 6
        // give 6 and are kept, 1 and 4 are not.
        if (std::max(m1 / m2, m2 / m1) > significant_jump)
            c.discontinuities[k++] = {below[0], below[1], above[1], d->parameter};
    }
    // Counts the records kept, which sit at the front of the table. It is set after the loop
    // because `evaluate_curve_record` tests it to choose one-sided evaluation.
    c.n_discontinuities = k;
    QCU_free_discontinuities(&list);
}

// Makes the CU_TREE on the curve's data and the thread's record sharing it.
CNS_tree_t store_tree_cu(curve_context& c, sub_node* root, int control, const tree_table& table)
{
    auto* b = reinterpret_cast<B_CURVE_s*>(c.curve);
    CURVE_DATA_s* data = QCU_b_curve_init_data(b);
    const int perm = DS_node_permanence(data);
    auto* stored = reinterpret_cast<CU_TREE_s*>(DS_alloc_node(CU_TREE_nt, 0, perm, reinterpret_cast<node*>(data)));
    const int nb = c.branches;
    const int nl = c.leaves;
    stored->n_pvecs = 0;
    // The counts fit 16 bits because the depth of the subdivision is capped.
    stored->n_branches = static_cast<short>(nb);
    stored->n_leaves = static_cast<short>(nl);
    stored->chordal_error = NULL_DOUBLE;
    stored->angular_error = NULL_DOUBLE;
    stored->regular_pvecs = nullptr;
    // A tree of one leaf has no branch arrays, and the walks below do not touch them in that case.
    if (nb >= 1) {
        stored->split_parms = null_reals(nb, perm, data);
        stored->branch_parents = null_shorts(nb, perm, data);
        stored->branch_lo_children = null_shorts(nb, perm, data);
        stored->branch_hi_children = null_shorts(nb, perm, data);
    }
    stored->leaf_parents = null_shorts(nl, perm, data);
    // The data node is logged before its field changes.
    log_node(data);
    data->tree = stored;

    // The record takes over the stored arrays' pointers before the walk, so `flatten_subtree`
    // writes through the record straight into the stored structure.
    CNS_tree_t handle = make_handle(table.entries);
    CNS_tree* r = *handle;
    r->control = control;
    r->n_branches = stored->n_branches;
    r->n_leaves = stored->n_leaves;
    r->split_parms = stored->split_parms;
    r->branch_parents = stored->branch_parents;
    r->branch_lo_children = stored->branch_lo_children;
    r->branch_hi_children = stored->branch_hi_children;
    r->leaf_parents = stored->leaf_parents;
    r->geometry = c.curve;
    make_leaf_arrays(r, false, r);
    // The cosine is that of a half angle, hence the factor of two. Both errors are kept in the
    // structure, so a later restore need not measure them again.
    r->angular_error = 2.0 * AGA_acos(c.smallest_cosine);
    r->distance_error = c.largest_flatness;
    stored->angular_error = r->angular_error;
    stored->chordal_error = r->distance_error;
    // Curves have no regular split counts, so the walk does not raise the error given here.
    flatten_state s{r, 0, 0, r->distance_error, false};
    flatten_subtree(s, root, NULL_INT, true);
    return handle;
}

// Makes a thread's record from the stored structure without subdividing: the arrays and errors are
// shared or copied, and the leaf ranges, boxes and centres are computed anew.
CNS_tree_t restore_tree_cu(node* curve, CU_TREE_s* stored, int control, const tree_table& table)
{
    CNS_tree_t handle = make_handle(table.entries);
    CNS_tree* r = *handle;
    r->control = control;
    r->n_branches = stored->n_branches;
    r->n_leaves = stored->n_leaves;
    r->angular_error = stored->angular_error;
    r->distance_error = stored->chordal_error;
    r->split_parms = stored->split_parms;
    r->branch_parents = stored->branch_parents;
    r->branch_lo_children = stored->branch_lo_children;
    r->branch_hi_children = stored->branch_hi_children;
    r->leaf_parents = stored->leaf_parents;
    r->geometry = curve;
    make_leaf_arrays(r, false, r);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    // The root range is not stored. It is taken from the classification again, and has to be the
    // range that the build started from for the leaves to come out the same.
    restore_leaf_ranges(r, space.range, null_interval, false);
    QCU_region region{};
    QCU_init_region(&region);
    QCU_region_scope region_scope(&region);
    for (int l = 0; l < r->n_leaves; ++l) {
        const double lo = r->leaf_u_lo->values[l];
        const double hi = r->leaf_u_hi->values[l];
        // A leaf that the walk did not reach has no range, and its box and centre stay null.
        if (lo == NULL_DOUBLE) continue;
        box b = null_box;
        QCU_reg_box(&b, curve, lo, hi, false, &region);
        r->leaf_boxes->values[l] = b;
        cvec out{};
        vector d[1];
        if (QCU_cvec_at_parm(&out, d, 0, (lo + hi) / 2.0, curve) <= 2) r->leaf_pvecs->values[l] = d[0];
    }
    return handle;
}

// Runs a whole build in a fixed order: classify, find the discontinuities, subdivide, then store.
// The subdivision has to be complete before storing, because the arrays are sized by its counts.
CNS_tree_t build_curve_tree(node* curve, int control, const tree_table& table)
{
    curve_context c{};
    c.curve = curve;
    QCU_classify_p_space(&c.space, curve);
    c.closure = QCU_classify_curve(curve);
    c.depth_limit = curve_depth_limit(curve);
    c.smallest_cosine = 1.0;
    // The flatness starts at the linear precision, so the distance error of a tree is not below
    // it, even for a straight curve.
    c.largest_flatness = RES_linear();
    QCU_init_region(&c.region);
    QCU_region_scope region_scope(&c.region);
    fill_curve_discontinuities(c);
    // Comes after the fill, which sets the pointer that the scope is given; without
    // discontinuities it is still null.
    DS_block_scope discontinuities(c.discontinuities);
    curve_record rec[3] = {null_curve_record, null_curve_record, null_curve_record};
    sub_node* root =
        subdivide_cu(c, rec, control, c.space.range.low, c.space.range.high, nullptr, 0, true);
    return store_tree_cu(c, root, control, table);
}

// ---------------------------------------------------------------------------
// Surface trees: build context and corner records
// ---------------------------------------------------------------------------

// A surface point with its first derivatives and parameters; every value
// null until evaluated. Of a box's five records, 0 is the centre, 1 (u low,
// v low), 2 (u high, v low), 3 (u low, v high), 4 (u high, v high).
struct corner_record {
    vector point;
    vector su;
    vector sv;
    double u;
    double v;
};

constexpr corner_record null_corner{null_vector, null_vector, null_vector, NULL_DOUBLE, NULL_DOUBLE};

// A significant discontinuity line: records at its low and high ends, each
// holding the limit point, the derivative across the line from below (in
// `su`) and from above (in `sv`).
struct discontinuity_line {
    double parm;
    corner_record first;
    corner_record second;
};

struct direction_record {
    int start;
    int end;
    interval range;
    bool closed;
    bool periodic;
};

struct surface_context {
    // State of one surface build, shared by the whole recursion; its counts size the tree's
    // arrays.
    node* surface;
    // The surface whose derivatives are bounded. For an offset surface this is the surface it is
    // offset from, while points and boxes come from `surface` itself.
    node* evaluation_surface;
    direction_record u;
    direction_record v;
    int leaves;
    int branches;
    int n_u_lines;
    int n_v_lines;
    discontinuity_line* u_lines;
    discontinuity_line* v_lines;
    double smallest_cosine;
    // The extremes of the leaf flatness start crossed, the largest at the linear precision and the
    // smallest at the size limit, so that `initial_distance_error_su` can tell when no leaf gave
    // one.
    double largest_flatness;
    double smallest_flatness;
    int standard_depth_limit;
    int coarse_depth_limit;
    QSU_region region;
    double u_bound;  // derivative bound slots, null until first needed
    double v_bound;
};

// Ties the region's release to the scope, so it also happens when the build is unwound. The region
// must outlive the scope object, which keeps a pointer to it.
class region_scope {
public:
    explicit region_scope(QSU_region* region) : region_(region) { QSU_init_region(region_); }
    ~region_scope() { QSU_free_region(region_); }
    region_scope(const region_scope&) = delete;
    region_scope& operator=(const region_scope&) = delete;

private:
    QSU_region* region_;
};

// Tells whether the record has its parameters, not its values: a corner placed on a discontinuity
// line is set but still lacks a derivative.
bool record_set(const corner_record& r) { return r.u != NULL_DOUBLE && r.v != NULL_DOUBLE; }

// Evaluates the missing values of a record from the given sides; false (the
// record emptied) on failure.
bool evaluate_corner(corner_record& r, node* surface, bool hand_u, bool hand_v)
{
    svec out{};
    vector d[4];
    // With one of the two derivatives present, the record came from a discontinuity line. That
    // derivative belongs to a chosen side and must not be replaced, so just the missing one is
    // evaluated below.
    const bool need_all = vector_is_null(r.point) || (vector_is_null(r.su) && vector_is_null(r.sv));
    if (need_all) {
        if (QSU_handed_svec_at_parms(&out, d, 1, 1, r.u, r.v, surface, false, hand_u, hand_v) != 0) {
            r = null_corner;
            return false;
        }
        r.point = d[0];
        r.su = d[1];
        r.sv = d[2];
        return true;
    }
    const bool u_missing = vector_is_null(r.su);
    const bool v_missing = vector_is_null(r.sv);
    if (!u_missing && !v_missing) return true;
    // When one first derivative is asked for, it comes back in d[1], whichever direction it is.
    if (QSU_handed_svec_at_parms(&out, d, u_missing ? 1 : 0, u_missing ? 0 : 1, r.u, r.v, surface, false, hand_u,
                                 hand_v) != 0) {
        r = null_corner;
        return false;
    }
    if (u_missing) r.su = d[1];
    else r.sv = d[1];
    return true;
}

// Sets the parameters of the five records and evaluates them, from inside
// the box where the surface has discontinuities; false at the first
// failure.
bool fill_five_records(corner_record rec[5], const surface_context& c, interval u, interval v)
{
    const double us[5] = {(u.low + u.high) / 2.0, u.low, u.high, u.low, u.high};
    const double vs[5] = {(v.low + v.high) / 2.0, v.low, v.low, v.high, v.high};
    for (int k = 0; k < 5; ++k) {
        // Records handed down keep their parameters and values; the others are cleared and placed.
        if (!record_set(rec[k])) {
            rec[k] = null_corner;
            rec[k].u = us[k];
            rec[k].v = vs[k];
        }
    }
    // With discontinuities each corner is approached from inside the box: a low end from above, a
    // high end from below. Corner 2, at u high and v low, thus has the sides (false, true).
    // Without them the side makes no difference.
    const bool inside = c.n_u_lines + c.n_v_lines > 0;
    const bool hands[5][2] = {{false, false}, {true, true}, {false, true}, {true, false}, {false, false}};
    for (int k = 0; k < 5; ++k) {
        const bool hu = inside ? hands[k][0] : true;
        const bool hv = inside ? hands[k][1] : true;
        if (!evaluate_corner(rec[k], c.surface, hu, hv)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Split tests
// ---------------------------------------------------------------------------

struct split_answer {
    int direction;  // 1 u, 2 v
    // 0 leaves the whole interval to choose from.
    int bias;       // 1 cut near the low end, 2 near the high end
    // The part of the interval, measured from the end named by `bias`, in which the cut is sought.
    // It has no effect when the bias is 0.
    double fraction;
    bool forced;
    // Asks for a leaf marked 'M'; set together with the answer not to split.
    bool mark;
};

// The values index the arrays of `side_flags`.
enum side { u_low, v_low, u_high, v_high };

struct side_flags {
    bool touching[4];
    // `class_degenerate` follows the surface's own classification of its ends, `collapsed` the
    // derivatives measured at the corners. A side counts as degenerate by either.
    bool class_degenerate[4];
    bool collapsed[4];
    bool degenerate(int s) const { return class_degenerate[s] || collapsed[s]; }
    bool any_u() const { return degenerate(u_low) || degenerate(u_high); }
    bool any_v() const { return degenerate(v_low) || degenerate(v_high); }
};

// A missing derivative does not count as small, so an unevaluated corner does not make a side look
// collapsed.
bool small_derivative(vector d) { return !vector_is_null(d) && 1e-5 * length_of(d) <= RES_linear(); }

// Bound of one first derivative over the whole surface. It is kept in the context after the first
// call, so the costly bound is asked for at most once in each direction of a build.
double derivative_bound(surface_context& c, bool u_direction)
{
    double& slot = u_direction ? c.u_bound : c.v_bound;
    if (slot != NULL_DOUBLE) return slot;
    interval magnitude = null_interval;
    const int status = QSU_reg_derivative_bound(&magnitude, nullptr, &c.region, c.evaluation_surface,
                                                u_direction ? 1 : 0, u_direction ? 0 : 1, c.u.range, c.v.range, 0);
    const double b = magnitude.high;
    if (status != 0 || b == NULL_DOUBLE || 100.0 * b <= RES_linear()) {
        ERR_report(module_name, file_label, "init_degens_su", ERR_warning, 0, "Failed to find bound for derivative");
        // A bound of 1 makes the relative test the same as the absolute one, so the caller then
        // keeps its first judgement.
        slot = 1.0;
    } else {
        slot = b;
    }
    return slot;
}

// Finds which sides of the box lie on the ends of the surface's range and have shrunk to a point
// or nearly so. It needs the five records evaluated, since it compares the corners with the
// centre.
side_flags init_degens_su(surface_context& c, const corner_record rec[5], interval u, interval v)
{
    const double a = RES_angular();
    side_flags f{};
    auto touches = [a](interval box, double end) { return box.low <= end + a && !(box.high < end - a); };
    f.touching[u_low] = touches(u, c.u.range.low);
    f.touching[u_high] = touches(u, c.u.range.high);
    f.touching[v_low] = touches(v, c.v.range.low);
    f.touching[v_high] = touches(v, c.v.range.high);
    f.class_degenerate[u_low] = f.touching[u_low] && c.u.start == QSU_degenerate;
    f.class_degenerate[u_high] = f.touching[u_high] && c.u.end == QSU_degenerate;
    f.class_degenerate[v_low] = f.touching[v_low] && c.v.start == QSU_degenerate;
    f.class_degenerate[v_high] = f.touching[v_high] && c.v.end == QSU_degenerate;
    // The derivative along each side, at the side's two corners.
    struct along {
        int s;
        int first;
        int second;
        bool u_derivative;
    };
    // For each side, its two corners and the derivative running along it: u low joins corners 1
    // and 3 along v, v low joins 1 and 2 along u.
    const along sides[4] = {{u_low, 1, 3, false}, {u_high, 2, 4, false}, {v_low, 1, 2, true}, {v_high, 3, 4, true}};
    for (const along& x : sides) {
        // Just a side on the end of the range can be degenerate; one already known from the
        // classification needs no measuring.
        if (!f.touching[x.s] || f.class_degenerate[x.s]) continue;
        auto d = [&](int k) { return x.u_derivative ? rec[k].su : rec[k].sv; };
        if (!small_derivative(d(x.first)) && !small_derivative(d(x.second))) continue;
        // Small at a corner but not at the centre means that the surface narrows towards this
        // side. Small at the centre as well may just mean a small surface or slow parameters,
        // which needs the relative test.
        if (!small_derivative(d(0))) {
            f.collapsed[x.s] = true;
            continue;
        }
        // Small everywhere: judge relative to the bound of the whole box. The
        // u sides use the u bound, the v sides the v bound.
        const bool u_side = x.s == u_low || x.s == u_high;
        const double b = derivative_bound(c, u_side);
        auto relative_small = [&](vector dv) {
            return !vector_is_null(dv) && 1e-5 * length_of(dv) / b <= RES_linear();
        };
        f.collapsed[x.s] = relative_small(d(x.first)) || relative_small(d(x.second));
    }
    return f;
}

// Whether the unit derivative across the parameter direction along a
// degenerate side keeps turning: false when the side's ends point
// oppositely or an evaluation gives a short derivative; true when any of
// the three evaluations fails, so all three are made before judging.
bool side_derivatives_distinct(const surface_context& c, bool v_side, bool low)
{
    // For a v side the derivative in v is sampled along u, for a u side the derivative in u along
    // v. The side is that of the whole surface, not of the box.
    const direction_record& along = v_side ? c.u : c.v;
    const double fixed = v_side ? (low ? c.v.range.low : c.v.range.high) : (low ? c.u.range.low : c.u.range.high);
    const double at[3] = {along.range.low, along.range.high, (along.range.low + along.range.high) / 2.0};
    vector unit[3];
    bool all_long = true;
    for (int k = 0; k < 3; ++k) {
        svec out{};
        vector d[2];
        const double uu = v_side ? at[k] : fixed;
        const double vv = v_side ? fixed : at[k];
        const int status = QSU_handed_svec_at_parms(&out, d, v_side ? 0 : 1, v_side ? 1 : 0, uu, vv, c.surface,
                                                    false, true, true);
        if (status != 0) return true;  // a failed evaluation keeps the threshold
        const double len = length_of(d[1]);
        // A short derivative has no direction. Its unit vector stays unset, and `all_long` then
        // keeps the return from reading it.
        if (!(len > RES_linear())) {
            all_long = false;
            continue;
        }
        unit[k] = d[1] * (1.0 / len);
    }
    // The sum of two unit vectors is 2 when they agree, as at the ends of a full turn, and 0 when
    // they are opposite, as after a half turn, which gives false. The middle sample counts just
    // for its length.
    return all_long && length_of(unit[0] + unit[1]) >= 0.1;
}

// The degenerate-side split: true when the box splits (answer filled).
bool degenerate_side_split(const surface_context& c, const side_flags& f, interval u, interval v, double t1,
                           double t2, bool g, split_answer& out)
{
    const double a = RES_angular();
    const double U = c.u.range.high - c.u.range.low;
    const double V = c.v.range.high - c.v.range.low;
    // The size of the box as a fraction of the whole range in each direction, taken as 0 when the
    // range has no width.
    const double ru = U > a ? std::fabs(u.high - u.low) / U : 0.0;
    const double rv = V > a ? std::fabs(v.high - v.low) / V : 0.0;
    // Decides which pair of sides to treat when both directions may have degenerate ones: the u
    // sides go first, until the box is small enough beside them.
    const bool treat_v = !f.any_u() || (ru <= t2 && rv <= t1);
    // Sides across `dir` (the v sides when treat_v), with the ratios along
    // and across them.
    const bool any_here = treat_v ? f.any_v() : f.any_u();
    const double r_along = treat_v ? ru : rv;
    const double r_across = treat_v ? rv : ru;
    // Reached when the box is small and just its u sides are degenerate; it becomes a leaf.
    if (!any_here) return false;
    if (r_along <= t1 && r_across <= t2) return false;
    const bool low = treat_v ? f.degenerate(v_low) : f.degenerate(u_low);
    // When the derivatives do not keep turning along the side, a wider strip beside it will do, so
    // the cut moves further from the side.
    if (!side_derivatives_distinct(c, treat_v, low)) t2 = 0.33;
    const bool collapsed_here =
        treat_v ? (f.collapsed[v_low] || f.collapsed[v_high]) : (f.collapsed[u_low] || f.collapsed[u_high]);
    // The box is already a thin strip along the side. It is cut along its length while that
    // exceeds `t1`: with 0.2, halving takes a full strip from 1 to 0.5, 0.25 and 0.125.
    if (r_across <= t2) {
        if (r_along > t1 && (g || collapsed_here)) {
            out.direction = treat_v ? 1 : 2;
            out.bias = 0;
            return true;
        }
        return false;
    }
    // Otherwise a strip is cut off beside the degenerate side. With `t2` = 0.05 the cut is sought
    // in the nearest 5 percent of the box, which puts it by default at 2.5 percent.
    out.direction = treat_v ? 2 : 1;
    out.bias = low ? 1 : 2;
    out.fraction = t2;
    return true;
}

struct test_table {
    // Limits for boxes beside a degenerate side, as fractions of the whole range: `t1` along the
    // side, `t2` across it.
    double t1, t2;
    // Allows a strip to be cut along a degenerate side even when its derivatives did not show it
    // as collapsed.
    bool g;
    double aspect_ratio;
    double prediction_limit;
};

constexpr test_table standard_constants{0.2, 0.05, true, 10.0, 0.9};
constexpr test_table marked_constants{0.1, 0.0001, false, 8.0, 0.9};
// With `t1` = 2 a strip is not cut along its length, since no box is longer than the whole range.
constexpr test_table coarse_constants{2.0, 0.5, true, 6.0, 1.4};

struct prediction {
    // Entry 0 is unused, so that the index is the corner's number.
    double e[5];  // corner errors e1 to e4 in e[1..4]
    double eu;
    double ev;
};

// Predicts the corners from the centre, and both ends of each edge from each other, raising the
// flatness on the way. A flat and evenly parameterised box gives errors near 0.
prediction prediction_errors(const corner_record r[5], double* flatness)
{
    prediction p{};
    for (int k = 1; k <= 4; ++k)
        p.e[k] = taylor_error(r[0].point, r[0].su, r[0].sv, r[k].u - r[0].u, r[k].v - r[0].v, r[k].point, 0.5,
                              flatness);
    auto along = [&](int i, int j, bool u_dir) {
        const double du = u_dir ? r[j].u - r[i].u : 0.0;
        const double dv = u_dir ? 0.0 : r[j].v - r[i].v;
        return taylor_error(r[i].point, r[i].su, r[i].sv, du, dv, r[j].point, 1.0, flatness);
    };
    // An edge is predicted from both its ends, and the worst of the four predictions in a
    // direction stands for that direction.
    p.eu = std::max({along(1, 2, true), along(2, 1, true), along(3, 4, true), along(4, 3, true)});
    p.ev = std::max({along(1, 3, false), along(3, 1, false), along(2, 4, false), along(4, 2, false)});
    return p;
}

void direction_from_errors(const prediction& p, split_answer& out)
{
    // The direction with the larger error is cut, and a tie goes to v.
    out.direction = p.eu <= p.ev ? 2 : 1;
    const double s_lo = out.direction == 2 ? p.e[1] + p.e[2] : p.e[1] + p.e[3];
    const double s_hi = out.direction == 2 ? p.e[3] + p.e[4] : p.e[2] + p.e[4];
    // The cut leans to the side whose corners are worse by more than a tenth. With e1 = e2 = 0.6
    // and e3 = e4 = 0.5, a v split compares 1.2 with 1.0 and goes near the low end.
    out.bias = s_lo > 1.1 * s_hi ? 1 : (s_hi > 1.1 * s_lo ? 2 : 0);
}

// The split test of controls 2 (standard), 3 (marked) and 4 (coarse).
bool split_test_su(surface_context& c, int control, corner_record rec[5], int depth, int previous, interval u,
                   interval v, double* flatness, split_answer& out)
{
    // The answer is reset first, so nothing from an earlier search for a discontinuity remains in
    // it.
    out = {0, 0, 0.4, false, false};
    const test_table& k =
        control == CNS_tree_standard ? standard_constants
                                     : (control == CNS_tree_marked ? marked_constants : coarse_constants);
    if (control == CNS_tree_coarse) out.fraction = 0.67;
    // A marked tree stops here before evaluating anything, and its leaf then evaluates its own
    // centre.
    if (control == CNS_tree_marked && depth >= 8) {
        out.mark = true;
        return false;
    }
    if (control == CNS_tree_coarse && depth >= c.coarse_depth_limit) return false;
    // If the surface cannot be evaluated at one of the five points, the box becomes a leaf as it
    // stands.
    if (!fill_five_records(rec, c, u, v)) return false;
    // The standard tree tests its depth after the records are filled, because `make_leaf_su`
    // measures the edge errors, and so the stored split counts, from them.
    if (control == CNS_tree_standard && depth >= c.standard_depth_limit) return false;

    const side_flags sides = init_degens_su(c, rec, u, v);
    const double a = RES_angular();
    const double du = std::fabs(u.high - u.low);
    const double dv = std::fabs(v.high - v.low);
    // A box spanning a full period has coinciding edges, and the comparisons between them would
    // see no error, so it is cut first.
    if (c.u.periodic && !(du - (c.u.range.high - c.u.range.low) < -a)) {
        out.direction = 1;
        return true;
    }
    if (c.v.periodic && !(dv - (c.v.range.high - c.v.range.low) < -a)) {
        out.direction = 2;
        return true;
    }
    // Beside a degenerate side the derivatives shrink to nothing and the tests below would
    // mislead, so this answer is final, whether it splits or not.
    if (sides.any_u() || sides.any_v()) return degenerate_side_split(c, sides, u, v, k.t1, k.t2, k.g, out);

    // Aspect of the box in model space.
    const double linear = RES_linear();
    double lu = 0.0, lv = 0.0;
    if (control == CNS_tree_marked) {
        // Both sums run over the same five records, so their ratio needs no division by five.
        for (int i = 0; i < 5; ++i) {
            lu += length_of(rec[i].su);
            lv += length_of(rec[i].sv);
        }
        lu *= du;
        lv *= dv;
    } else {
        double umax = 0.0, vmax = 0.0, umin = RES_ten_size(), vmin = RES_ten_size();
        for (int i = 0; i < 5; ++i) {
            const double x = length_of(rec[i].su) * du;
            const double y = length_of(rec[i].sv) * dv;
            umax = std::max(umax, x);
            umin = std::min(umin, x);
            vmax = std::max(vmax, y);
            vmin = std::min(vmin, y);
        }
        // A shortest length near zero is no measure of the box, so the longest takes its place.
        if (umin * 1e-5 <= linear) umin = umax;
        if (vmin * 1e-5 <= linear) vmin = vmax;
        // Pairs the shorter minimum with the other direction's maximum, the most unequal view of
        // the box. Lengths of 1 to 2 in u and 4 to 12 in v give 1 against 12; the standard limit
        // of 10 then splits v.
        if (std::fabs(umin - vmin) <= linear) {
            lu = umax;
            lv = vmax;
        } else if (umin < vmin) {
            lu = umin;
            lv = vmax;
        } else {
            lu = umax;
            lv = vmin;
        }
    }
    // A box small in both directions is not judged by its aspect.
    if (lu > linear || lv > linear) {
        const double larger = std::max(lu, lv);
        const double smaller = std::min(lu, lv);
        if (smaller <= linear || larger > k.aspect_ratio * smaller) {
            out.direction = lu > lv ? 1 : 2;
            return true;
        }
    }

    // The measured flatness goes back to the caller for the standard tree alone; for other
    // controls it ends here and the leaf gets none.
    double own_flatness = linear;
    double* slot = control == CNS_tree_standard ? flatness : &own_flatness;
    *slot = linear;
    const prediction p = prediction_errors(rec, slot);
    // Taken after the aspect, so that the box compared is not far longer one way than the other.
    if (std::max({p.e[1], p.e[2], p.e[3], p.e[4], p.eu, p.ev}) > k.prediction_limit) {
        direction_from_errors(p, out);
        return true;
    }

    // Cones of the u and v derivative directions over the box.
    direction_cone cone_u = null_direction_cone, cone_v = null_direction_cone;
    QSU_reg_derivative_bound(nullptr, &cone_u, &c.region, c.evaluation_surface, 1, 0, u, v, 0);
    QSU_reg_derivative_bound(nullptr, &cone_v, &c.region, c.evaluation_surface, 0, 1, u, v, 0);
    auto cosine_of = [control](const direction_cone& cone) {
        double x = cone.cosine == NULL_DOUBLE ? 1.0 : cone.cosine;
        // Negative cosines are cut to 0, but the coarse test keeps -0.1 for a cone wider than its
        // limit of -0.9.
        if (control == CNS_tree_coarse) {
            if (x < -0.9) x = -0.1;
            else if (x < 0.0) x = 0.0;
        } else if (x < 0.0) {
            x = 0.0;
        }
        return x;
    };
    auto axis_of = [](const direction_cone& cone) {
        return vector_is_null(cone.axis) ? vector{0.0, 0.0, 0.0} : cone.axis;
    };
    const double cu = cosine_of(cone_u);
    const double cv = cosine_of(cone_v);
    // This is the cosine of the sum of the two half angles. With both cosines 0.8 it is 0.64 -
    // 0.36 = 0.28; with both 0.7 it is -0.02, so such a box is split although each cone passes by
    // itself.
    const double s = cu * cv - std::sqrt(std::max(0.0, (1.0 - cu * cu) * (1.0 - cv * cv)));
    bool leaf = false;
    bool axis_failed = false;
    if (control == CNS_tree_standard) {
        double tu = 0.7, tv = 0.7;
        // The first cuts are held to a stricter limit: both directions at the root, and at depth 1
        // the direction that has not been cut yet.
        if (depth == 0) tu = tv = 0.8;
        if (depth == 1 && previous == 1) tv = 0.8;
        if (depth == 1 && previous == 2) tu = 0.8;
        leaf = cu >= tu && cv >= tv && s >= 0.0;
    } else if (control == CNS_tree_marked) {
        const double axes = dot(axis_of(cone_u), axis_of(cone_v));
        // The right side is the cosine of twice the angle between the two axes. An axis product of
        // 0.9 gives 0.62, so s = 0.75, squared 0.5625, fails; perpendicular axes give -1 and pass,
        // as does a missing axis.
        axis_failed = s * s < 2.0 * axes * axes - 1.0;
        leaf = cu >= 0.6 && cv >= 0.6 && s >= 0.7 && !axis_failed;
    } else {
        // The limits are the cosines of 45 degrees for each cone and 66 degrees for their sum.
        leaf = cu >= 0.707106781 && cv >= 0.707106781 && s >= 0.406736643;
    }
    if (leaf) {
        // Leaves accepted here set the tree's angular error; those beside degenerate sides or at a
        // depth limit do not take part.
        if (!out.forced && s < c.smallest_cosine) c.smallest_cosine = s;
        return false;
    }
    if (control == CNS_tree_standard) {
        // The cones do not say which direction is to blame, so the standard tree takes the
        // direction not cut last time, starting with u.
        out.direction = previous == 1 ? 2 : 1;
        out.bias = 0;
    } else if (control == CNS_tree_marked) {
        out.forced = true;
        direction_from_errors(p, out);
        // The smaller fraction moves the cut towards the worse end; it matters just when the
        // errors chose a bias.
        if (axis_failed) out.fraction = 0.1;
    } else {
        out.direction = p.eu <= p.ev ? 2 : 1;
        out.bias = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Surface subdivision
// ---------------------------------------------------------------------------

// The larger second difference of the cubic Bezier polygon of an edge from
// its end points and end derivatives; 0 when either end is missing.
double edge_error(const corner_record& a, vector da, const corner_record& b, vector db)
{
    if (vector_is_null(a.point) || vector_is_null(b.point) || vector_is_null(da) || vector_is_null(db)) return 0.0;
    // The inner points lie a third of the chord from each end along the end directions, so a
    // straight, even edge has second differences of 0. A chord of 3 along x that starts along y
    // and ends along x gives about 2.83.
    const double l = length_of(b.point - a.point) / 3.0;
    const vector p0 = a.point;
    const vector p3 = b.point;
    const vector p1 = p0 + l * MAT_normalise_scaled(da);
    const vector p2 = p3 - l * MAT_normalise_scaled(db);
    return std::max(length_of(p0 - 2.0 * p1 + p2), length_of(p1 - 2.0 * p2 + p3));
}

vector snapped(vector v)
{
    // Components that are mere rounding are zeroed, so that they do not give a direction to a
    // normal that has none.
    auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {snap(v.x), snap(v.y), snap(v.z)};
}

// The error of the diagonal from corner 1 to the centre, bent by the
// surface normals at its ends; 0 when either normal is missing.
double twist_error(const corner_record& c1, const corner_record& c0)
{
    if (vector_is_null(c1.point) || vector_is_null(c0.point) || vector_is_null(c1.su) || vector_is_null(c1.sv) ||
        vector_is_null(c0.su) || vector_is_null(c0.sv))
        return 0.0;
    const vector n1 = snapped(cross(c1.su, c1.sv));
    const vector n0 = snapped(cross(c0.su, c0.sv));
    const double lin2 = RES_linear_squared();
    if (!(dot(n1, n1) > lin2 && dot(n0, n0) > lin2)) return 0.0;
    const vector u1 = MAT_normalise(n1);
    const vector u0 = MAT_normalise(n0);
    const vector d = c0.point - c1.point;
    const double l = length_of(d) / 3.0;
    // The double cross product is minus the part of the diagonal that lies in the tangent plane.
    // That is why `p1` subtracts it to go forward and `p2` adds it to go back.
    const vector t1 = MAT_normalise_scaled(cross(cross(d, u1), u1));
    const vector t0 = MAT_normalise_scaled(cross(cross(d, u0), u0));
    const vector p0 = c1.point;
    const vector p1 = p0 - l * t1;
    const vector p3 = c0.point;
    const vector p2 = p3 + l * t0;
    return std::max(length_of(p0 - 2.0 * p1 + p2), length_of(p1 - 2.0 * p2 + p3));
}

sub_node* make_leaf_su(surface_context& c, const corner_record rec[5], int control, interval u, interval v,
                       sub_node* parent, bool low_side, double flatness, bool marked)
{
    box b = null_box;
    QSU_reg_box(&b, &c.region, c.surface, u, v, 0);
    vector centre = null_vector;
    // The centre record is reused when it was evaluated. A box that became a leaf without
    // evaluation gets its centre here, null if that fails as well.
    if (record_set(rec[0]) && !vector_is_null(rec[0].point)) {
        centre = rec[0].point;
    } else {
        svec out{};
        if (QSU_svec_at_parms(&out, nullptr, 0, 0, (u.low + u.high) / 2.0, (v.low + v.high) / 2.0, c.surface,
                              false, false) == 0)
            centre = out.pvec;
    }
    ++c.leaves;
    sub_node* leaf = new_sub_node(parent, true, low_side);
    leaf->leaf_box = b;
    leaf->centre = centre;
    leaf->u = u;
    leaf->v = v;
    leaf->mark = control == CNS_tree_marked ? (marked ? 'M' : '=') : '?';
    // A single-leaf tree evaluates no corners, so its errors stay 0 and it gets no regular splits.
    if (control != CNS_tree_one_leaf) {
        double eu = std::max(edge_error(rec[1], rec[1].su, rec[2], rec[2].su),
                             edge_error(rec[3], rec[3].su, rec[4], rec[4].su));
        double ev = std::max(edge_error(rec[1], rec[1].sv, rec[3], rec[3].sv),
                             edge_error(rec[2], rec[2].sv, rec[4], rec[4].sv));
        const double e = twist_error(rec[1], rec[0]);
        // Straight edges can enclose a twisted box. When the twist is more than eight times the
        // edge errors it replaces both: 0.1 and 0.05 with a twist of 1 become 1 and 1.
        if (8.0 * std::max(eu, ev) < e) eu = ev = e;
        leaf->u_error = eu;
        leaf->v_error = ev;
    }
    // A null flatness means that nothing was measured on the way to this leaf, and it must not
    // reach the extremes.
    if (flatness != NULL_DOUBLE) {
        c.largest_flatness = std::max(c.largest_flatness, flatness);
        c.smallest_flatness = std::min(c.smallest_flatness, flatness);
    }
    return leaf;
}

// Prefers the middle that the surface itself offers for the interval and falls back to the
// arithmetic mean when there is none.
double middle_of(bool u_direction, double lo, double hi, node* surface)
{
    double m = NULL_DOUBLE;
    const int found = u_direction ? QSU_mid_u(&m, lo, hi, surface) : QSU_mid_v(&m, lo, hi, surface);
    return found == 1 && m != NULL_DOUBLE ? m : (lo + hi) / 2.0;
}

// The split parameter of a box in the answer's direction.
double choose_intervals_su(const split_answer& a, node* surface, interval u, interval v)
{
    const interval box = a.direction == 1 ? u : v;
    const double w = box.high - box.low;
    double lo = box.low, hi = box.high;
    // The cut is the middle of the chosen part, not its end: over 0 to 10, a low bias with a
    // fraction of 0.4 searches 0 to 4 and cuts by default at 2.
    if (a.bias == 1) hi = box.low + a.fraction * w;
    else if (a.bias == 2) lo = box.high - a.fraction * w;
    return middle_of(a.direction == 1, lo, hi, surface);
}

// The discontinuity line of the table nearest the middle of the interval
// and inside it by more than the angular precision at both ends.
const discontinuity_line* nearest_line(const discontinuity_line* lines, int n, interval box)
{
    const double a = RES_angular();
    const double mid = (box.low + box.high) / 2.0;
    const discontinuity_line* best = nullptr;
    for (int i = 0; i < n; ++i) {
        const double p = lines[i].parm;
        if (!(p - box.low > a && box.high - p > a)) continue;
        if (best == nullptr || std::fabs(p - mid) < std::fabs(best->parm - mid)) best = &lines[i];
    }
    return best;
}

// A child's corner on a discontinuity line: the limit point with the
// derivative across the line from one side; the derivative along the line
// is left to the child.
corner_record on_line(const corner_record& r, bool u_split, bool from_above)
{
    corner_record out = null_corner;
    out.point = r.point;
    out.u = r.u;
    out.v = r.v;
    // In a line's records `su` and `sv` are the two sides of one derivative, not two directions.
    // The chosen side moves to the field of the direction that is split.
    const vector across = from_above ? r.sv : r.su;
    if (u_split) out.su = across;
    else out.sv = across;
    return out;
}

// Cuts at a discontinuity line first, u before v, and otherwise asks the control's test.
// `previous` is the direction of the parent's cut, 0 at the root. `flatness` passes down, so a
// leaf made before measuring inherits the value of its nearest measured ancestor.
sub_node* subdivide_su(surface_context& c, corner_record rec[5], int control, interval u, interval v,
                       sub_node* parent, int depth, int previous, bool low_side, double flatness)
{
    split_answer answer{0, 0, 0.4, false, false};
    double s = NULL_DOUBLE;
    corner_record low[5] = {null_corner, null_corner, null_corner, null_corner, null_corner};
    corner_record high[5] = {null_corner, null_corner, null_corner, null_corner, null_corner};
    bool on_discontinuity = false;
    if (control != CNS_tree_one_leaf && depth < discontinuity_depth_limit) {
        const discontinuity_line* line = nearest_line(c.u_lines, c.n_u_lines, u);
        answer.direction = 1;
        if (line == nullptr) {
            line = nearest_line(c.v_lines, c.n_v_lines, v);
            answer.direction = 2;
        }
        if (line != nullptr) {
            on_discontinuity = true;
            s = line->parm;
            const bool u_split = answer.direction == 1;
            // The line's low end lies on the box's v low (u split) or u low
            // (v split) edge, its high end on the opposite edge.
            const corner_record& first = line->first;
            const corner_record& second = line->second;
            // The line's records lie on the ends of the whole range, so they fit just the boxes
            // that reach those ends. In other boxes the corners on the line stay unset and are
            // evaluated later from inside each child.
            if (!vector_is_null(first.point) && (u_split ? first.v == v.low : first.u == u.low)) {
                low[u_split ? 2 : 3] = on_line(first, u_split, false);
                high[1] = on_line(first, u_split, true);
            }
            if (!vector_is_null(second.point) && (u_split ? second.v == v.high : second.u == u.high)) {
                low[4] = on_line(second, u_split, false);
                high[u_split ? 3 : 2] = on_line(second, u_split, true);
            }
        }
    }
    bool marked = false;
    if (!on_discontinuity) {
        bool split = false;
        switch (control) {
        case CNS_tree_one_leaf:
            break;
        case CNS_tree_standard:
        case CNS_tree_marked:
        case CNS_tree_coarse:
            split = split_test_su(c, control, rec, depth, previous, u, v, &flatness, answer);
            marked = answer.mark;
            break;
        default:
            refuse_control("subdivide_su", control, "not recognised");
        }
        // `rec` now holds whatever the test evaluated, and the leaf takes its centre and edge
        // errors from it.
        if (!split) return make_leaf_su(c, rec, control, u, v, parent, low_side, flatness, marked);
        s = choose_intervals_su(answer, c.surface, u, v);
    }
    const bool u_split = answer.direction == 1;
    // Corners on each child's side of the split, when evaluated or placed.
    const int low_corners[2] = {1, u_split ? 3 : 2};
    const int high_corners[2] = {u_split ? 2 : 3, 4};
    for (int k : low_corners)
        if (record_set(rec[k]) && !record_set(low[k])) low[k] = rec[k];
    for (int k : high_corners)
        if (record_set(rec[k]) && !record_set(high[k])) high[k] = rec[k];

    ++c.branches;
    sub_node* branch = new_sub_node(parent, false, low_side);
    branch->direction = answer.direction;
    branch->split = s;
    const interval u_lo = u_split ? interval{u.low, s} : u;
    const interval u_hi = u_split ? interval{s, u.high} : u;
    const interval v_lo = u_split ? v : interval{v.low, s};
    const interval v_hi = u_split ? v : interval{s, v.high};
    branch->low = subdivide_su(c, low, control, u_lo, v_lo, branch, depth + 1, answer.direction, true, flatness);
    branch->high = subdivide_su(c, high, control, u_hi, v_hi, branch, depth + 1, answer.direction, false, flatness);
    return branch;
}

// Fills the discontinuity tables with the lines across which a first
// derivative's length jumps by the significant factor.
void fill_surface_discontinuities(surface_context& c)
{
    const QSU_discontinuity_list list = QSU_discontinuities(c.surface, 1, 1);
    if (list.count <= 0 || list.head == nullptr) return;
    const int n = list.count;
    const int bytes = n * static_cast<int>(sizeof(discontinuity_line));
    // Both tables get room for the whole list, since the division into u and v lines is not known
    // beforehand.
    c.u_lines = static_cast<discontinuity_line*>(DS_alloc(bytes, 2, nullptr));
    c.v_lines = static_cast<discontinuity_line*>(DS_alloc(bytes, 2, nullptr));
    const double linear = RES_linear();
    int k = 0;
    for (QSU_discontinuity_t* d = list.head; d != nullptr && k < n; d = d->next, ++k) {
        const bool constant_u = d->direction == 1;
        const double parm = constant_u ? d->start_u : d->start_v;
        const interval along = constant_u ? c.v.range : c.u.range;
        double ratio = 0.0;
        auto probe = [&](double at, corner_record* out) {
            svec s{};
            vector below[2], above[2];
            const double uu = constant_u ? parm : at;
            const double vv = constant_u ? at : parm;
            const int nu = constant_u ? 1 : 0;
            const int nv = constant_u ? 0 : 1;
            // Sides (0, 0) and (1, 0) in the direction across the line.
            if (QSU_handed_svec_at_parms(&s, below, nu, nv, uu, vv, c.surface, false, false, false) != 0) return false;
            if (QSU_handed_svec_at_parms(&s, above, nu, nv, uu, vv, c.surface, false, constant_u, !constant_u) != 0)
                return false;
            // As for curves, the addition keeps the ratio finite when a derivative vanishes on one
            // side.
            const double m1 = length_of(below[1]) + 0.1 * linear;
            const double m2 = length_of(above[1]) + 0.1 * linear;
            // The ratio gathers the worst jump over the probes, so one significant place is enough
            // to keep the whole line.
            ratio = std::max(ratio, std::max(m1 / m2, m2 / m1));
            if (out != nullptr) *out = {below[0], below[1], above[1], uu, vv};
            return true;
        };
        discontinuity_line line{parm, null_corner, null_corner};
        const bool first_ok = probe(along.low, &line.first);
        if (!first_ok) line.first = null_corner;
        // The high end, and then the middle, are probed just while the jump is not yet
        // significant. A line kept after its first probe has a null `second`, and `subdivide_su`
        // then leaves those corners to be evaluated.
        if (ratio < significant_jump) {
            if (!probe(along.high, &line.second)) line.second = null_corner;
        }
        if (ratio < significant_jump) probe((along.low + along.high) / 2.0, nullptr);
        if (ratio < significant_jump) continue;
        if (constant_u) c.u_lines[c.n_u_lines++] = line;
        else c.v_lines[c.n_v_lines++] = line;
    }
    // The list's records are the caller's, in this frame.
    int freed = 0;
    // The next pointer is read before its record is freed.
    for (QSU_discontinuity_t* d = list.head; d != nullptr && freed < n; ++freed) {
        QSU_discontinuity_t* next = d->next;
        DS_free(d);
        d = next;
    }
}

// The distance error of a tree before its leaves' regular splits raise it.
double initial_distance_error_su(const surface_context& c)
{
    const double linear = RES_linear();
    const double big = c.largest_flatness;
    const double small = c.smallest_flatness;
    // The extremes are still crossed when no leaf gave a flatness, as in trees other than the
    // standard one. The error is then one percent of the diagonal of the surface's box: 0.05 for a
    // box of 3 by 4 by 0.
    if (big < small) {
        box b = RES_size_box();
        double diagonal = 0.0;
        if (QSU_box(&b, c.surface) != 2 && b.x.low != NULL_DOUBLE) {
            const vector d{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
            diagonal = length_of(d);
        }
        // A surface collapsed to a point must not give a zero error: the
        // regular split counts divide by it.
        return std::max(0.01 * diagonal, linear);
    }
    // With a largest flatness of 10 and a smallest of 2, a tree of up to 100 leaves gets 0.2,
    // unless the linear precision is larger, and a bigger tree gets max(1, 2) = 2.
    if (c.leaves <= 100) return std::max({0.02 * big, 0.05 * small, linear});
    return std::max(0.1 * big, small);
}

// As for curves, but with the larger of the two vertex counts and no eighth added: 300 vertices
// need 512 leaves in a row and give 9. Other surfaces get 8.
int surface_depth_limit(node* surface)
{
    if (DS_node_type(surface) != B_SURFACE_nt) return 8;
    const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    const int n = std::max(nurbs->n_u_vertices, nurbs->n_v_vertices);
    int limit = 8;
    while (limit < CNS_tree_depth_cap && (1 << limit) < n) ++limit;
    return limit;
}

int coarse_depth_limit(node* surface)
{
    if (DS_node_type(surface) != B_SURFACE_nt) return 5;
    const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    // The product is formed in 64 bits so that large vertex counts do not overflow. A net of 70 by
    // 60 has 4200 vertices and gets the deeper limit.
    return static_cast<long long>(nurbs->n_u_vertices) * nurbs->n_v_vertices > 4000 ? 6 : 5;
}

SU_TREE_s* make_stored_tree_su(node* surface, int n_branches, int n_leaves)
{
    // The surface must be of a kind that has a holder, since the permanence is read from it at
    // once; `CNS_build_surface_tree` turns other kinds away.
    node* holder = surface_holder(surface, true);
    const int perm = DS_node_permanence(holder);
    auto* stored = reinterpret_cast<SU_TREE_s*>(DS_alloc_node(SU_TREE_nt, 0, perm, holder));
    stored->n_u_pvecs = 0;
    stored->n_v_pvecs = 0;
    stored->n_branches = static_cast<short>(n_branches);
    stored->n_leaves = static_cast<short>(n_leaves);
    stored->distance_error = NULL_DOUBLE;
    stored->angular_error = NULL_DOUBLE;
    if (n_branches >= 1) {
        stored->split_parms = null_reals(n_branches, perm, holder);
        stored->split_dirs = filled_chars(n_branches, 'X', perm, holder);
        stored->branch_parents = null_shorts(n_branches, perm, holder);
        stored->branch_lo_children = null_shorts(n_branches, perm, holder);
        stored->branch_hi_children = null_shorts(n_branches, perm, holder);
    }
    stored->leaf_parents = null_shorts(n_leaves, perm, holder);
    stored->leaf_u_splits = null_shorts(n_leaves, perm, holder);
    stored->leaf_v_splits = null_shorts(n_leaves, perm, holder);
    SU_TREE_s** field = stored_surface_tree_field(holder);
    // The holder gets the structure last, once its arrays exist, and is logged just before.
    log_node(holder);
    *field = stored;
    return stored;
}

// Serves both a fresh build and a restore. After a build the copied errors are still null and
// `store_tree_su` sets them; on a restore they are the final ones.
CNS_tree_t make_thread_record_su(node* surface, SU_TREE_s* stored, int control, const tree_table& table)
{
    CNS_tree_t handle = make_handle(table.entries);
    CNS_tree* r = *handle;
    r->control = control;
    r->n_branches = stored->n_branches;
    r->n_leaves = stored->n_leaves;
    r->angular_error = stored->angular_error;
    r->distance_error = stored->distance_error;
    r->split_parms = stored->split_parms;
    r->split_dirs = stored->split_dirs;
    r->branch_parents = stored->branch_parents;
    r->branch_lo_children = stored->branch_lo_children;
    r->branch_hi_children = stored->branch_hi_children;
    r->leaf_parents = stored->leaf_parents;
    r->leaf_u_splits = stored->leaf_u_splits;
    r->leaf_v_splits = stored->leaf_v_splits;
    r->geometry = surface;
    make_leaf_arrays(r, true, r);
    return handle;
}

CNS_tree_t store_tree_su(surface_context& c, sub_node* root, int control, const tree_table& table)
{
    // The starting error is needed before the walk, because each leaf's split counts divide by
    // half of it.
    const double e0 = initial_distance_error_su(c);
    SU_TREE_s* stored = make_stored_tree_su(c.surface, c.branches, c.leaves);
    CNS_tree_t handle = make_thread_record_su(c.surface, stored, control, table);
    CNS_tree* r = *handle;
    r->angular_error = 2.0 * AGA_acos(c.smallest_cosine);
    stored->angular_error = r->angular_error;
    log_shared_arrays(r);
    flatten_state s{r, 0, 0, e0, true};
    flatten_subtree(s, root, NULL_INT, true);
    // The error is read after the walk, which may have raised it, and goes to both the record and
    // the stored structure so that they agree.
    r->distance_error = s.error;
    stored->distance_error = s.error;
    return handle;
}

// Makes the tree of the marked and coarse controls, in which the record owns its arrays and
// nothing is attached to the surface.
CNS_tree_t make_tree_record(surface_context& c, sub_node* root, int control)
{
    CNS_tree_t handle = make_handle(nullptr);
    CNS_tree* r = *handle;
    const int nb = c.branches;
    const int nl = c.leaves;
    r->control = control;
    r->n_branches = static_cast<short>(nb);
    r->n_leaves = static_cast<short>(nl);
    r->angular_error = 2.0 * AGA_acos(c.smallest_cosine);
    if (nb >= 1) {
        r->split_parms = null_reals(nb, DS_temporary, nullptr);
        r->split_dirs = filled_chars(nb, '?', DS_temporary, nullptr);
        r->branch_parents = null_shorts(nb, DS_temporary, nullptr);
        r->branch_lo_children = null_shorts(nb, DS_temporary, nullptr);
        r->branch_hi_children = null_shorts(nb, DS_temporary, nullptr);
    }
    r->leaf_parents = null_shorts(nl, DS_temporary, nullptr);
    make_leaf_arrays(r, true, nullptr);
    if (control == CNS_tree_marked) r->leaf_marks = filled_chars(nl, '?', DS_temporary, nullptr);
    r->geometry = c.surface;
    // An error of 0 does no harm here: this record has no split count arrays, so the walk does not
    // divide by it.
    flatten_state s{r, 0, 0, 0.0, true};
    flatten_subtree(s, root, NULL_INT, true);
    r->distance_error = initial_distance_error_su(c);
    return handle;
}

// The surface counterpart of `restore_tree_cu`: shares the stored arrays and errors, walks the
// splits for the leaf ranges, then computes a box and a centre for each leaf that has a range.
CNS_tree_t restore_tree_su(node* surface, SU_TREE_s* stored, int control, const tree_table& table)
{
    CNS_tree_t handle = make_thread_record_su(surface, stored, control, table);
    CNS_tree* r = *handle;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    restore_leaf_ranges(r, space.u, space.v, true);
    QSU_region region{};
    region_scope held(&region);
    for (int l = 0; l < r->n_leaves; ++l) {
        const interval u{r->leaf_u_lo->values[l], r->leaf_u_hi->values[l]};
        const interval v{r->leaf_v_lo->values[l], r->leaf_v_hi->values[l]};
        if (u.low == NULL_DOUBLE || v.low == NULL_DOUBLE) continue;
        box b = null_box;
        QSU_reg_box(&b, &region, surface, u, v, 0);
        r->leaf_boxes->values[l] = b;
        svec out{};
        if (QSU_svec_at_parms(&out, nullptr, 0, 0, (u.low + u.high) / 2.0, (v.low + v.high) / 2.0, surface, false,
                              false) == 0)
            r->leaf_pvecs->values[l] = out.pvec;
    }
    return handle;
}

direction_record direction_of(int start, int end, interval range, bool closed)
{
    // A periodic direction is recognised by its start alone.
    return {start, end, range, closed, start == QSU_periodic};
}

// Subdivides the surface afresh (the parameter space already known to be
// bounded) and stores or hands over the result.
CNS_tree_t build_surface_tree(node* surface, int control, const QSU_p_space_info& space, const tree_table& table)
{
    surface_context c{};
    c.surface = surface;
    c.evaluation_surface = surface;
    // Derivative bounds of an offset surface are asked of its base surface.
    if (DS_node_type(surface) == OFFSET_SURF_nt) c.evaluation_surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    c.u = direction_of(space.u_start, space.u_end, space.u, space.u_closed);
    c.v = direction_of(space.v_start, space.v_end, space.v, space.v_closed);
    c.smallest_cosine = 1.0;
    c.largest_flatness = RES_linear();
    c.smallest_flatness = RES_ten_size();
    c.standard_depth_limit = surface_depth_limit(surface);
    c.coarse_depth_limit = coarse_depth_limit(surface);
    // Null marks the bounds as not yet computed; a 0 from the initialisation would be taken for a
    // real bound.
    c.u_bound = NULL_DOUBLE;
    c.v_bound = NULL_DOUBLE;
    // The region is set up before the first use and held until the tree is stored, since the split
    // tests and the leaf boxes share it.
    region_scope held(&c.region);
    if (control != CNS_tree_one_leaf) fill_surface_discontinuities(c);
    DS_block_scope u_lines(c.u_lines);
    DS_block_scope v_lines(c.v_lines);
    corner_record rec[5] = {null_corner, null_corner, null_corner, null_corner, null_corner};
    // The null flatness keeps leaves made before any measurement out of the extremes.
    sub_node* root = subdivide_su(c, rec, control, c.u.range, c.v.range, nullptr, 0, 0, true, NULL_DOUBLE);
    if (control == CNS_tree_one_leaf || control == CNS_tree_standard) return store_tree_su(c, root, control, table);
    return make_tree_record(c, root, control);
}

// ---------------------------------------------------------------------------
// Deleting trees
// ---------------------------------------------------------------------------

void free_stored_surface_tree(node* holder, bool with_arrays)
{
    // Does nothing for a null holder or one without a tree, so callers need not test first.
    SU_TREE_s** field = stored_surface_tree_field(holder);
    if (field == nullptr || *field == nullptr) return;
    SU_TREE_s* stored = *field;
    // `with_arrays` is false when a record sharing these arrays has just freed them; freeing them
    // again through the structure would be a double free.
    if (with_arrays) {
        free_node(stored->split_parms);
        free_node(stored->split_dirs);
        free_node(stored->branch_parents);
        free_node(stored->branch_lo_children);
        free_node(stored->branch_hi_children);
        free_node(stored->leaf_parents);
        free_node(stored->leaf_u_splits);
        free_node(stored->leaf_v_splits);
    }
    DS_free(stored);
    log_node(holder);
    *field = nullptr;
}

void free_stored_curve_tree(CURVE_DATA_s* data, bool with_arrays)
{
    if (data == nullptr || data->tree == nullptr) return;
    CU_TREE_s* stored = data->tree;
    if (with_arrays) {
        free_node(stored->split_parms);
        free_node(stored->branch_parents);
        free_node(stored->branch_lo_children);
        free_node(stored->branch_hi_children);
        free_node(stored->leaf_parents);
    }
    DS_free(stored);
    log_node(data);
    data->tree = nullptr;
}

// Takes the handle to delete out of the table: the thread's own entry when
// `h` is null, else `h`, clearing the entry when it holds it.
CNS_tree_t take_handle(const tree_table& table, int t, CNS_tree_t h)
{
    // Clearing the entry here is what lets the later test see the table as empty. A handle that is
    // not in the table, as for the marked and coarse trees, is returned as given and leaves the
    // entry alone.
    CNS_tree_t* entry = table_entry(table, t);
    if (h == nullptr) {
        if (entry == nullptr) return nullptr;
        h = *entry;
        *entry = nullptr;
    } else if (entry != nullptr && *entry == h) {
        *entry = nullptr;
    }
    return h;
}

bool table_empty_for(const tree_table& table, int t)
{
    // A geometry without a table has no thread records, so nothing stands in the way of dropping
    // the stored structure.
    return table.entries == nullptr || CNS__tree_table_empty(table, t);
}

void free_table_if_empty(node* geometry, const tree_table& table, int t)
{
    // Called after the thread's record has been freed, as the last step of a delete.
    if (table.entries != nullptr && CNS__tree_table_empty(table, t))
        DS_free_any_ephemeral(geometry, CNS_tree_ephemeral);
}

bool is_tree_surface_kind(node* surface)
{
    const int type = DS_node_type(surface);
    return type == B_SURFACE_nt || type == OFFSET_SURF_nt || type == PE_SURF_nt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

CNS_tree_t CNS_build_curve_tree(node* curve, int control)
{
    tree_lock held("CNS_build_curve_tree");
    const int t = thread_index();
    const tree_table table = ensure_table(curve);
    CNS_tree_t* entry = table_entry(table, t);
    // The table was made for fewer threads than there are now, and this thread has no slot to keep
    // a record in.
    if (entry == nullptr) return nullptr;
    if (*entry == nullptr && DS_node_type(curve) == B_CURVE_nt) {
        CURVE_DATA_s* data = QCU_b_curve_init_data(reinterpret_cast<B_CURVE_s*>(curve));
        // A structure stored earlier, by this or another thread, spares the subdivision; just the
        // thread's own leaf data is computed.
        if (data->tree != nullptr) *entry = restore_tree_cu(curve, data->tree, control, table);
        else *entry = build_curve_tree(curve, control, table);
    }
    return *entry;
}

void CNS_ensure_curve_tree(node* curve, int control)
{
    if (DS_node_type(curve) != B_CURVE_nt) return;
    tree_lock held("CNS_ensure_curve_tree");
    CURVE_DATA_s* data = reinterpret_cast<B_CURVE_s*>(curve)->data;
    // Tests the stored structure, not the thread's record, so a thread may still have no record
    // after this call. The build takes the tree lock again inside this one, which the lock must
    // allow its own thread.
    if (data == nullptr || data->tree == nullptr) CNS_build_curve_tree(curve, control);
}

void CNS_delete_curve_tree(node* curve, CNS_tree_t handle, int keep_stored)
{
    tree_lock held("CNS_delete_curve_tree");
    const int t = thread_index();
    const tree_table table = find_table(curve);
    CNS_tree_t h = take_handle(table, t, handle);
    CURVE_DATA_s* data =
        DS_node_type(curve) == B_CURVE_nt ? reinterpret_cast<B_CURVE_s*>(curve)->data : nullptr;
    // With a record, its own arrays go in any case, and the shared ones and the structure when the
    // stored tree is not to be kept. With `keep_stored` set, the next build restores the record
    // from the structure.
    if (h != nullptr) {
        CNS_tree* r = *h;
        free_own_arrays(r);
        if (keep_stored == 0) {
            free_shared_arrays(r);
            // The shared arrays went with the record, so the structure is freed without them.
            if (table_empty_for(table, t)) free_stored_curve_tree(data, false);
        }
        free_handle(h);
        free_table_if_empty(curve, table, t);
    } else if (keep_stored == 0 && table_empty_for(table, t)) {
        // This thread had no record, so the arrays are freed through the structure itself.
        free_stored_curve_tree(data, true);
    }
}

void CNS_delete_surface_tree(node* surface, CNS_tree_t handle, int keep_stored)
{
    tree_lock held("CNS_delete_surface_tree");
    const int t = thread_index();
    const tree_table table = find_table(surface);
    CNS_tree_t h = take_handle(table, t, handle);
    if (h != nullptr) {
        CNS_tree* r = *h;
        // The control tells who owns the arrays. In a marked or coarse tree the record does, so
        // `keep_stored` is overridden and they are freed in any case, while the surface's stored
        // tree is not touched.
        const bool cached = r->control == CNS_tree_one_leaf || r->control == CNS_tree_standard;
        if (!cached || keep_stored == 0) {
            free_shared_arrays(r);
            keep_stored = 0;
        }
        free_own_arrays(r);
        if (cached && keep_stored == 0 && table_empty_for(table, t) && is_tree_surface_kind(surface))
            free_stored_surface_tree(surface_holder(surface, false), false);
        free_handle(h);
        free_table_if_empty(surface, table, t);
    } else if (keep_stored == 0 && table_empty_for(table, t) && is_tree_surface_kind(surface)) {
        free_stored_surface_tree(surface_holder(surface, false), true);
    }
}

// Answers 0 outside, 1 inside and 2 on the boundary of the leaf's parameter box, with periods
// taken into account. A point that cannot be given parameters counts as outside.
int CNS_tree_leaf_contains_svec(svec* point, const REL_estimate_ref* leaf)
{
    interval u = null_interval, v = null_interval;
    REL_nth_estimate(&u, &v, leaf);
    double u_period = NULL_DOUBLE, v_period = NULL_DOUBLE;
    periods_of(&u_period, &v_period, point->surface);
    if (QSU_parameterise_svec(point) == 2) return 0;
    const int a = CNS__parm_in_interval(point->u, u.low, u.high, u_period);
    const int b = CNS__parm_in_interval(point->v, v.low, v.high, v_period);
    if (a == 0 || b == 0) return 0;
    // On the boundary in one direction is enough for the whole answer, once neither direction is
    // outside.
    if (a == 2 || b == 2) return 2;
    return 1;
}

// Leaves are adjacent when their boxes meet in both directions, so touching at a corner counts,
// and so do leaves on either side of a periodic seam.
bool CNS_tree_leaves_adjacent(int a, int b, CNS_tree_t tree, node* surface)
{
    if (a == b) return true;
    REL_estimate_ref ra{}, rb{};
    interval ua = null_interval, va = null_interval, ub = null_interval, vb = null_interval;
    REL_nth_estimate(&ua, &va, REL_make_estimate_ref(&ra, tree, a));
    REL_nth_estimate(&ub, &vb, REL_make_estimate_ref(&rb, tree, b));
    double u_period = NULL_DOUBLE, v_period = NULL_DOUBLE;
    periods_of(&u_period, &v_period, surface);
    return CNS__intervals_touch(ua, ub, u_period) && CNS__intervals_touch(va, vb, v_period);
}

// The index in the reference is not checked and must be a leaf of its tree. Null is the answer for
// trees without regular split counts, such as the marked and coarse ones.
int CNS_tree_leaf_u_splits(const REL_estimate_ref* leaf)
{
    const CNS_tree* r = *leaf->tree;
    return r->leaf_u_splits != nullptr ? r->leaf_u_splits->values[leaf->leaf] : NULL_INT;
}

int CNS_tree_leaf_v_splits(const REL_estimate_ref* leaf)
{
    const CNS_tree* r = *leaf->tree;
    return r->leaf_v_splits != nullptr ? r->leaf_v_splits->values[leaf->leaf] : NULL_INT;
}

CNS_tree_t CNS_build_surface_tree(node* surface, int control)
{
    tree_lock held("CNS_build_surface_tree");
    const int t = thread_index();
    // The alias is replaced before the control is compared, so both names reach the same cached
    // tree.
    if (control == CNS_tree_standard_alias) control = CNS_tree_standard;
    const int type = DS_node_type(surface);
    if (type != B_SURFACE_nt && type != OFFSET_SURF_nt) return nullptr;
    if (type == OFFSET_SURF_nt) {
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        // Neither a PE_SURF nor an offset of one gets a tree here; the caller has to expect null.
        if (base != nullptr && DS_node_type(base) == PE_SURF_nt) return nullptr;
    }
    const tree_table table = ensure_table(surface);
    CNS_tree_t* entry = table_entry(table, t);
    const bool cached = control == CNS_tree_one_leaf || control == CNS_tree_standard;
    if (cached) {
        SU_TREE_s** field = stored_surface_tree_field(surface_holder(surface, false));
        if (field != nullptr && *field != nullptr) {
            // One structure is kept per holder, so it is used whichever cached control built it.
            // The thread's own record is returned if there is one, else a new record is restored
            // from the structure.
            if (entry != nullptr && *entry != nullptr) return *entry;
            CNS_tree_t h = restore_tree_su(surface, *field, control, table);
            if (entry != nullptr) *entry = h;
            return h;
        }
    }
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    // An unbounded direction has no finite box to start the subdivision from.
    if (space.u_start == QSU_unbounded || space.u_end == QSU_unbounded || space.v_start == QSU_unbounded ||
        space.v_end == QSU_unbounded)
        return nullptr;
    CNS_tree_t h = build_surface_tree(surface, control, space, table);
    // Marked and coarse trees are handed over without entering the table, so the caller has to
    // keep the handle and pass it to the delete.
    if (cached && entry != nullptr) *entry = h;
    return h;
}
