// The sanitiser of composite surfaces: every Bezier patch whose control mesh
// has a null chord, a bulging or turning row or column, or too much twist is
// split (alternating between u and v) until its pieces are acceptable, and
// the outcome is kept in the Bezier form's `check`; and the building of a
// composite surface from a grid of patch vertices.
//
// Invariants:
// - `check` only moves 'U' -> 'S' -> 'V', or to 'I'; the form is logged
//   before every change of `check` or of its patches;
// - counts, orders, dimension and every patch tree are checked against
//   their arrays before any patch is read (5 and 'I' otherwise);
// - a split piece is new; the patch it replaces is freed only once both
//   halves are sanitised, a half-built tree is freed on an unwind, and a
//   top-level patch that the `unsanitised` list also holds is never freed;
// - subdivision under one top-level patch stops at
//   `CNS_sanitise_depth_limit` levels (a failure of this module).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/sol.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CPS";

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// `result` is optional for the callers of CNS_sanitise_cps: with a null pointer the place of a
// fault is dropped and only the return code tells the outcome.
void set_result(vector* result, vector value)
{
    if (result != nullptr) *result = value;
}

void set_check(BEZIER_SURF_s* form, char check)
{
    DS_log_if_old(reinterpret_cast<node*>(form));
    form->check = check;
}

// `seen` is shared by all top-level patches of one form, so a node met twice is refused whether it
// closes a cycle, has two parents or stands in two slots. The insertion happens before the
// descent, which is what ends the walk on a cycle. The top counts as depth 0, so a leaf exactly at
// the limit still passes; a null child fails the whole tree.
bool tree_sound(node* n, long long values, int depth, std::unordered_set<node*>& seen)
{
    if (n == nullptr || depth > QSU_patch_tree_depth_limit || !seen.insert(n).second) return false;
    if (is_type(n, BASIC_PATCH_nt)) return DS_variable_length(n) >= values;
    if (!is_type(n, SUPER_PATCH_nt)) return false;
    auto* s = reinterpret_cast<SUPER_PATCH_s*>(n);
    return tree_sound(s->first, values, depth + 1, seen) && tree_sound(s->last, values, depth + 1, seen);
}

// The counts, orders and dimension of the form agree with its arrays.
bool form_sound(const BEZIER_SURF_s* form)
{
    const int dimension = form->vertex_dimension;
    // The products are formed in long long so that large counts cannot wrap round and pass the
    // comparison with the array length. The same holds for `values` below, the least length of a
    // leaf: orders 4 and 4 with dimension 3 ask for 48 doubles.
    const long long count = static_cast<long long>(form->col_count) * form->row_count;
    if (form->u_order < 1 || form->v_order < 1 || (dimension != 3 && dimension != 4) || form->col_count < 1 ||
        form->row_count < 1 || count > DS_variable_length(form))
        return false;
    const long long values = static_cast<long long>(form->u_order) * form->v_order * dimension;
    std::unordered_set<node*> seen;
    for (long long i = 0; i < count; ++i)
        if (!tree_sound(form->patch[i], values, 0, seen)) return false;
    return true;
}

// Frees a patch tree being built when an unwind passes, unless released.
class tree_guard {
public:
    // A null tree makes a guard that does nothing; CNS_sanitise_cps relies on this for a top-level
    // patch that it works on directly instead of copying.
    explicit tree_guard(void* tree) : tree_(static_cast<node*>(tree)) {}
    ~tree_guard()
    {
        if (tree_ != nullptr) CNS_free_patch_tree(tree_);
    }
    // Two guards over one tree would free it twice, hence no copies.
    tree_guard(const tree_guard&) = delete;
    tree_guard& operator=(const tree_guard&) = delete;
    void release() { tree_ = nullptr; }

private:
    node* tree_;
};

// Lines of a mesh: columns (lines along v) or rows (lines along u).
int line_count(int u_order, int v_order, bool columns) { return columns ? u_order : v_order; }
// With u_order 4 and v_order 3 there are 4 columns of 3 points, or 3 rows of 4 points. A parameter
// found along a column is therefore a v parameter, and one found along a row a u parameter.
int line_points(int u_order, int v_order, bool columns) { return columns ? v_order : u_order; }

// A quarter turn plus the angular precision, so a line that turns by exactly 90 degrees is not
// split because of rounding.
double turning_limit() { return 0.5 * std::numbers::pi + RES_angular(); }

// The largest distance of an inner control point of each line from its
// curve at the point's Greville parameter; true with that parameter for the
// first line whose distance exceeds `threshold`.
bool CNS__patch_line_bulge(double* t, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                           bool columns, double threshold)
{
    const int m = line_count(u_order, v_order, columns), n = line_points(u_order, v_order, columns);
    // A line of one or two points has no inner control point, so it cannot bulge.
    if (n < 3) return false;
    std::vector<double> line(static_cast<std::size_t>(n) * dimension);
    std::vector<vector> points(static_cast<std::size_t>(n));
    for (int index = 0; index < m; ++index) {
        CNS__patch_mesh_line(line.data(), patch, u_order, v_order, dimension, columns, index);
        CNS__cartesian_points(points.data(), line.data(), n, dimension);
        double largest = 0.0;
        double parameter = NULL_DOUBLE;
        for (int j = 1; j <= n - 2; ++j) {
            const double s = static_cast<double>(j) / (n - 1);
            double at[3] = {};
            // The evaluator reads the points as one packed run of doubles, three to a point, so
            // `vector` must hold just its three coordinates in order. The dimension is 3 even for
            // a patch of dimension 4, as the points have been made cartesian already.
            BGE_bezier_eval(at, s, &points[0].x, n, 0, 3, nullptr);
            const vector d = points[static_cast<std::size_t>(j)] - vector{at[0], at[1], at[2]};
            const double delta = std::sqrt(dot(d, d));
            // Distances that agree within the linear precision count as a tie, and the parameter
            // moves halfway to the new one. A symmetric line of four points has equal distances at
            // 1/3 and 2/3, which gives 0.5 and so an even split instead of one that depends on
            // rounding.
            if (delta > largest + RES_linear()) {
                largest = delta;
                parameter = s;
            } else if (std::fabs(delta - largest) <= RES_linear()) {
                parameter = parameter == NULL_DOUBLE ? s : 0.5 * (parameter + s);
            }
        }
        // `parameter` is set by now: a length is not negative, so `largest` can exceed it only
        // after the first branch above has run.
        if (largest > threshold) {
            *t = parameter;
            return true;
        }
    }
    return false;
}

// Takes in every line that turns by more than `limit` and returns the mean of their balance
// parameters, so that one cut serves them all: two columns balanced at 0.4 and 0.6 give 0.5.
// Without `search` the first such line settles the matter with the middle of the patch.
bool CNS__patch_turning_split_parm(double* t, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                   bool columns, double limit, bool search)
{
    const int m = line_count(u_order, v_order, columns), n = line_points(u_order, v_order, columns);
    std::vector<double> line(static_cast<std::size_t>(n) * dimension);
    double sum = 0.0;
    int found = 0;
    for (int index = 0; index < m; ++index) {
        CNS__patch_mesh_line(line.data(), patch, u_order, v_order, dimension, columns, index);
        const double turning = CNS__polygon_turning(line.data(), n, dimension);
        if (!(turning > limit)) continue;
        if (!search) {
            *t = 0.5;
            return true;
        }
        const double scale = SOL_bezier_deriv_bound(n, 1, dimension, line.data());
        sum += CNS__turning_balance_parm(line.data(), n, dimension, turning, scale);
        ++found;
    }
    // Leaves `*t` untouched and keeps the division below from having a zero divisor.
    if (found == 0) return false;
    *t = sum / found;
    return true;
}

// Whether the twist test faults on the patch.
bool twisted(node* patch, int u_order, int v_order, int dimension)
{
    return GCH_run_check(
               module_name, "sanitise",
               [&](vector* where) { return CNS__patch_twist_check(where, patch, u_order, v_order, dimension); },
               nullptr) != 0;
}

}  // namespace

// Vertices are stored row by row with u running fastest, so a row is contiguous while a column
// steps by `u_order` points. With u_order 4, point 2 of column 1 is vertex 2 * 4 + 1 = 9, and
// point 2 of row 1 is vertex 1 * 4 + 2 = 6. Values are copied as stored, without any division by a
// weight.
void CNS__patch_mesh_line(double* out, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                          bool columns, int index)
{
    const int n = line_points(u_order, v_order, columns);
    for (int j = 0; j < n; ++j) {
        const int at = columns ? j * u_order + index : index * u_order + j;
        std::memcpy(out + static_cast<std::size_t>(j) * dimension,
                    patch->bezier_vertices + static_cast<std::size_t>(at) * dimension, sizeof(double) * dimension);
    }
}

// Searches the family of lines named by `columns` first, then the other. A null chord at an end of
// a line decides at once; an inner one is only noted, and stands if no end chord turns up later.
// `*t` and `*in_u` have meaning only when the result is true.
bool CNS__patch_null_chord_split_parm(double* t, bool* in_u, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                      int dimension, bool columns)
{
    // Both orders must be at least 2, since n - 1 and m - 1 are divisors below.
    if (u_order < 2 || v_order < 2) return false;
    const QSU_side_flags sides = QSU_patch_degenerate_sides(patch->bezier_vertices, u_order, v_order, dimension);
    bool found = false;
    for (const bool along_v : {columns, !columns}) {
        const int m = line_count(u_order, v_order, along_v), n = line_points(u_order, v_order, along_v);
        // A boundary line that has collapsed to a point consists of null chords, and no split
        // would cure that, so such a side is left out of the search. Sides 0 and 1 are the first
        // and last column, 2 and 3 the first and last row.
        const bool skip_first = along_v ? sides.side[0] : sides.side[2];
        const bool skip_last = along_v ? sides.side[1] : sides.side[3];
        std::vector<double> line(static_cast<std::size_t>(n) * dimension);
        for (int index = 0; index < m; ++index) {
            if ((index == 0 && skip_first) || (index == m - 1 && skip_last)) continue;
            CNS__patch_mesh_line(line.data(), patch, u_order, v_order, dimension, along_v, index);
            int chord = 0;
            if (!CNS__null_chord(&chord, line.data(), n, dimension)) continue;
            found = true;
            // Chord j joins points j and j + 1, so the cut goes to the middle of its parameter
            // span: chord 1 of a line of 4 points gives 1.5 / 3 = 0.5. A line of two points has
            // only chord 0, which counts as an end.
            if (chord != 0 && chord != n - 2) {
                // An inner chord: split along the line.
                *t = (chord + 0.5) / (n - 1);
                *in_u = !along_v;
                // The rest of this line's family and the other family are still searched; a later
                // find overwrites the values noted here.
                continue;
            }
            // A chord at an end of the line: split across the lines there.
            *t = static_cast<double>(index) / (m - 1);
            *in_u = along_v;
            // Here the line's own place in the mesh is the parameter: column 1 of 4 gives t = 1/3
            // and a cut in u.
            return true;
        }
    }
    return found;
}

// The bulge of a line is measured against the patch's length in the direction across it: columns
// against the u length, rows against the v length. A column whose control point lies 3 from its
// curve is thus cut when the patch is 2 long in u, but not when it is 5 long.
bool CNS__patch_bulge_split_parm(double* t, BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                 bool columns)
{
    const double threshold = columns ? QSU_basic_patch_u_length(patch, u_order, v_order, dimension)
                                     : QSU_basic_patch_v_length(patch, u_order, v_order, dimension);
    // An uncomputed (null) length gives no threshold, so no bulge is found.
    if (threshold == NULL_DOUBLE) return false;
    return CNS__patch_line_bulge(t, patch, u_order, v_order, dimension, columns, threshold);
}

bool CNS__patch_turning_split(double* t, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                              bool columns)
{
    return CNS__patch_turning_split_parm(t, patch, u_order, v_order, dimension, columns, turning_limit(), true);
}

// `t` is local to this patch, whereas the ranges and the parameter stored in the super patch refer
// to the whole top-level patch. A cut at t = 0.5 of a piece covering 0.5 to 1 is stored as 0.75,
// and the halves get the ranges 0.5 to 0.75 and 0.75 to 1. The source patch is only read; the
// caller frees it and owns the new tree.
SUPER_PATCH_s* CNS__split_patch(vector* result, interval* first_u, interval* first_v, interval* last_u,
                                interval* last_v, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                int dimension, double t, bool in_u, interval u_range, interval v_range,
                                int permanence)
{
    const int values = u_order * v_order * dimension;
    DS_scratch_array<double, 288> halves(2 * values);
    double* left = halves.data();
    double* right = left + values;
    const interval split_range = in_u ? u_range : v_range;
    const double s = split_range.low + t * (split_range.high - split_range.low);
    if (in_u) {
        const int row = u_order * dimension;
        // Each row is a curve in u of its own, so a cut in u takes one split per row. The cut in v
        // needs a single call, in which a point has `u_order * dimension` values.
        for (int k = 0; k < v_order; ++k)
            REN_bezier_split(left + k * row, right + k * row, patch->bezier_vertices + k * row, dimension, u_order, t);
        *first_u = {u_range.low, s};
        *last_u = {s, u_range.high};
        *first_v = *last_v = v_range;
    } else {
        // Whole rows are the points of the column polygons.
        REN_bezier_split(left, right, patch->bezier_vertices, u_order * dimension, v_order, t);
        *first_v = {v_range.low, s};
        *last_v = {s, v_range.high};
        *first_u = *last_u = u_range;
    }
    BASIC_PATCH_s* first = GDS_create_basic_patch(dimension, u_order, v_order, left, permanence);
    tree_guard first_guard(first);
    BASIC_PATCH_s* last = GDS_create_basic_patch(dimension, u_order, v_order, right, permanence);
    tree_guard last_guard(last);
    // Both halves are checked while their guards still own them, so an unwind from either check,
    // or from the making of the super patch, frees them. Ownership passes to the super patch only
    // once that exists.
    CNS__cps_error_checker(result, first, u_order, v_order, dimension, first_u->low, first_u->high, first_v->low,
                           first_v->high);
    CNS__cps_error_checker(result, last, u_order, v_order, dimension, last_u->low, last_u->high, last_v->low,
                           last_v->high);
    SUPER_PATCH_s* super = GDS_create_super_patch(reinterpret_cast<node*>(first), reinterpret_cast<node*>(last), s,
                                                  in_u ? 'U' : 'V', permanence);
    first_guard.release();
    last_guard.release();
    return super;
}

SUPER_PATCH_s* CNS__split_patch_forward(vector* result, interval* first_u, interval* first_v, interval* last_u,
                                        interval* last_v, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                        int dimension, double t, bool in_u, interval u_range, interval v_range,
                                        int permanence)
{
    return CNS__split_patch(result, first_u, first_v, last_u, last_v, patch, u_order, v_order, dimension, t, in_u,
                            u_range, v_range, permanence);
}

// Returns `patch` itself when nothing needs cutting; otherwise it returns a new tree and `patch`
// has been freed, so a caller must compare the pointers and store the new one. A super patch
// passed in comes back as it is, its leaves unexamined. If the call unwinds, `patch` is still
// whole and still the caller's.
node* CNS__sanitise_patch(vector* result, node* patch, int u_order, int v_order, int dimension, double u_low,
                          double u_high, double v_low, double v_high, bool columns, int permanence, int depth)
{
    if (!is_type(patch, BASIC_PATCH_nt)) return patch;
    auto* basic = reinterpret_cast<BASIC_PATCH_s*>(patch);
    double t = 0.0;
    bool in_u = false;
    // Each branch below leaves this equal to `!in_u`, so the halves are tested first along the
    // direction just cut. For twist this gives the alternation: with `columns` true the cut is in
    // u at 0.5, the halves start with `columns` false, and if they are still twisted they are cut
    // in v.
    bool halves_columns = columns;
    if (CNS__patch_null_chord_split_parm(&t, &in_u, basic, u_order, v_order, dimension, columns)) {
        halves_columns = !in_u;
    } else if (CNS__patch_bulge_split_parm(&t, basic, u_order, v_order, dimension, columns)) {
        in_u = !columns;
    } else if (CNS__patch_bulge_split_parm(&t, basic, u_order, v_order, dimension, !columns)) {
        in_u = columns;
        halves_columns = !columns;
    } else if (CNS__patch_turning_split(&t, basic, u_order, v_order, dimension, columns)) {
        in_u = !columns;
    } else if (CNS__patch_turning_split(&t, basic, u_order, v_order, dimension, !columns)) {
        in_u = columns;
        halves_columns = !columns;
    } else if (twisted(patch, u_order, v_order, dimension)) {
        t = 0.5;
        in_u = columns;
        halves_columns = !columns;
    } else {
        return patch;
    }
    // Tested only once a cut is known to be needed, so a piece that is already acceptable at the
    // limiting depth is still returned normally.
    if (depth >= CNS_sanitise_depth_limit)
        ERR_report(module_name, file_label, "CNS__sanitise_patch", ERR_exception, CNS_code_bad_patch,
                   "Patch still needs splitting $d levels down", depth);
    interval first_u{}, first_v{}, last_u{}, last_v{};
    SUPER_PATCH_s* super = CNS__split_patch(result, &first_u, &first_v, &last_u, &last_v, basic, u_order, v_order,
                                            dimension, t, in_u, {u_low, u_high}, {v_low, v_high}, permanence);
    tree_guard guard(super);
    node* as_node = reinterpret_cast<node*>(super);
    node* first = CNS__sanitise_patch(result, super->first, u_order, v_order, dimension, first_u.low, first_u.high,
                                      first_v.low, first_v.high, halves_columns, permanence, depth + 1);
    DS_log_if_old(as_node);
    // This must be stored before the last half is treated: if the first half was split, the old
    // one has already been freed, and `guard` walks the tree should the second call unwind.
    super->first = first;
    node* last = CNS__sanitise_patch(result, super->last, u_order, v_order, dimension, last_u.low, last_u.high,
                                     last_v.low, last_v.high, halves_columns, permanence, depth + 1);
    DS_log_if_old(as_node);
    super->last = last;
    guard.release();
    // Only now are both halves finished, so a failure anywhere above leaves the caller with its
    // original patch.
    CNS_free_patch_tree(patch);
    return as_node;
}

// Returns 0 when the form is acceptable, 1 or 2 for a fault of the patch check, 3 when splitting
// failed in this module, and 5 when there is no usable form or the fault code is an unexpected
// one. A form marked 'S' skips both checking and splitting and only moves on to 'V'.
int CNS_sanitise_cps(vector* result, CPS_s* cps, int self_intersection, int)
{
    constexpr const char* routine = "CNS_sanitise_cps";
    set_result(result, null_vector);
    BEZIER_SURF_s* form = cps->bezier;
    if (form == nullptr) return 5;
    if (form->check == 'V') return 0;
    if (form->check == 'I') return 5;
    if (!form_sound(form)) {
        set_check(form, 'I');
        return 5;
    }
    // Temporary trees made below belong to this frame, which is why those kept by a surface that
    // is not permanent are reincarnated before the return.
    const DS_temp_scope frame;
    const int permanence = DS_node_permanence(cps);
    const int u_order = form->u_order, v_order = form->v_order, dimension = form->vertex_dimension;
    // form_sound has bounded this product by the length of the patch array, so it can be formed in
    // int.
    const int count = form->col_count * form->row_count;

    // All patches are checked before the first is split, so a faulty one leaves the whole form
    // with its original patches.
    if (form->check != 'S') {
        for (int i = 0; i < count; ++i) {
            vector place = null_vector;
            node* patch = form->patch[i];
            const int fault = GCH_run_check(
                module_name, routine,
                [&](vector* where) { return CNS__patch_check(where, patch, u_order, v_order, dimension); }, &place);
            if (fault == 0) continue;
            set_check(form, 'I');
            set_result(result, place);
            if (fault == 17) return 1;
            if (fault == 62 || fault == 147 || fault == 149) return 2;
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Surprising return from GCH");
            return 5;
        }
    }

    ERR_handler_scope handler;
    try {
        if (form->check != 'S') {
            // Patches that the list of whole patches holds too are kept: a
            // copy of such a patch is sanitised in its place.
            std::unordered_set<node*> whole;
            if (const UNSANITISED_s* list = form->unsanitised; list != nullptr) {
                const int held = DS_variable_length(list);
                for (int i = 0; i < held; ++i) whole.insert(reinterpret_cast<node*>(list->bad_patch[i]));
            }
            for (int i = 0; i < count; ++i) {
                node* top = form->patch[i];
                // CNS__sanitise_patch frees the patch it replaces, which would leave the list
                // pointing at freed memory if it were given the shared patch itself.
                const bool shared = whole.count(top) != 0;
                node* work = shared ? CNS_copy_patch_tree(top, permanence) : top;
                tree_guard copy_guard(shared ? work : nullptr);
                node* done = CNS__sanitise_patch(result, work, u_order, v_order, dimension, 0.0, 1.0, 0.0, 1.0, true,
                                                 permanence, 0);
                if (done == work) continue;  // unchanged (a copy is freed by its guard)
                // The copy was freed when its replacement was finished; leaving the guard armed
                // would free it again.
                copy_guard.release();
                DS_log_if_old(reinterpret_cast<node*>(form));
                form->patch[i] = done;
            }
            if (permanence != DS_permanent) GDS_reincarnate_dependents(reinterpret_cast<node*>(cps));
            set_check(form, 'S');
        }
        if (self_intersection != 0)
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Self-intersection check requested of CNS_sanitise_cps");
        set_check(form, 'V');
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
    }
    // Trees stored before the failure must outlive the frame.
    if (permanence != DS_permanent) GDS_reincarnate_dependents(reinterpret_cast<node*>(cps));
    // Patches finished before the failure stay split in the form. This call returns 3, but later
    // calls meet 'I' and return 5 at once.
    set_check(form, 'I');
    ERR_record last{};
    ERR_last_error(&last);
    // A failure recorded by this module becomes a return code; one that came from another module
    // is signalled onward.
    if (std::strcmp(last.module, module_name) != 0)
        ERR_report(module_name, file_label, routine, ERR_resignal, 0, "");
    return 3;
}

namespace {

// Frees the patch trees made so far unless released.
struct made_patches {
    std::vector<node*> trees;
    bool kept = false;
    ~made_patches()
    {
        if (kept) return;
        for (node* n : trees)
            if (n != nullptr) CNS_free_patch_tree(n);
    }
};

}  // namespace

// `vertices` holds the patches one after another: with orders 4 and 4 and dimension 3, patch 2
// starts at value 96. Bad arguments, a patch that fails its check and a splitting failure of this
// module all give null. Everything is built as temporary, and only a finished surface is made
// permanent.
CPS_s* cps_internal(int dimension, int col_count, int row_count, int u_order, int v_order, const double* vertices,
                    char sense, int permanence, bool validate)
{
    constexpr const char* routine = "cps_internal";
    if ((dimension != 3 && dimension != 4) || col_count < 1 || row_count < 1 || u_order < 1 || v_order < 1 ||
        vertices == nullptr)
        return nullptr;
    const long long count = static_cast<long long>(col_count) * row_count;
    const long long values = static_cast<long long>(u_order) * v_order * dimension;
    made_patches made;
    ERR_handler_scope handler;
    try {
        for (long long i = 0; i < count; ++i) {
            BASIC_PATCH_s* patch =
                GDS_create_basic_patch(dimension, u_order, v_order, vertices + i * values, DS_temporary);
            node* as_node = reinterpret_cast<node*>(patch);
            made.trees.push_back(as_node);
            const int fault = GCH_run_check(
                module_name, routine,
                [&](vector* where) { return CNS__patch_check(where, as_node, u_order, v_order, dimension); },
                nullptr);
            if (fault != 0) return nullptr;
            // The slot is overwritten in place because the basic patch has been freed if a tree
            // came back. If the call unwinds instead, the slot still holds the basic patch and
            // `made` frees it.
            made.trees.back() = CNS__sanitise_patch(nullptr, as_node, u_order, v_order, dimension, 0.0, 1.0, 0.0,
                                                    1.0, true, DS_temporary, 0);
        }
        // With 'V' a later CNS_sanitise_cps returns 0 immediately; with 'S' it goes through its
        // last stage only.
        BEZIER_SURF_s* form =
            GDS_create_bezier_surf(static_cast<short>(dimension), col_count, row_count, static_cast<short>(u_order),
                                   static_cast<short>(v_order), made.trees.data(), nullptr, validate ? 'V' : 'S',
                                   DS_temporary);
        // The form now holds the trees, so freeing them here as well would leave it with dangling
        // patches. A failure after this point is cleaned up by the temporary mark in
        // CNS_create_cps.
        made.kept = true;
        CPS_s* cps = GDS_create_cps(form, nullptr, sense, DS_temporary);
        if (permanence == DS_permanent) GDS_make_permanent(reinterpret_cast<node*>(cps));
        return cps;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
    }
    ERR_record last{};
    ERR_last_error(&last);
    if (std::strcmp(last.module, module_name) != 0)
        ERR_report(module_name, file_label, routine, ERR_resignal, 0, "");
    return nullptr;
}

// Sets a temporary mark round the construction and clears back to it on an unwind or a null
// result, which also disposes of a form that never got its surface. On success the mark is left
// alone, since a temporary surface lies above it and must survive.
CPS_s* CNS_create_cps(int dimension, int col_count, int row_count, int u_order, int v_order, const double* vertices,
                      char sense, int permanence, bool validate)
{
    node* mark = DS_temp_mark();
    CPS_s* cps = nullptr;
    try {
        cps = cps_internal(dimension, col_count, row_count, u_order, v_order, vertices, sense, permanence, validate);
    } catch (const ERR_unwind&) {
        DS_temp_clear(mark);
        throw;
    }
    if (cps == nullptr) DS_temp_clear(mark);
    return cps;
}
