// REL_ESTIMATE_CACHE: the request records of relaxation, the per-thread
// caches of recently relaxed points, and the printers of the relaxation
// enumerations and records.
//
// Each kernel thread owns six entries of each cache and touches only its
// own, so no lock is taken. Invariants of a thread's six entries:
// - the used entries are the leading ones; an empty entry has a null
//   curve (surface), a null point and null parameters;
// - no two used entries name the same curve;
// - an entry's parameter is never null.
// The caches may name temporary curves, so a thread's caches are emptied
// whenever its temporary memory is cleared back to a mark, and thread 0's
// whenever the model's memory is set up, released, rolled or marked.
#include "kernel/solve/rel.h"

#include "kernel/base/pth.h"
#include "kernel/base/utl_print_tables.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Remembering and recalling touch the row of the calling thread, as own_thread() gives it. The
// reset functions take a thread number instead and can clear another thread's row without a lock,
// so that thread must not be using its caches at the time.
cvec REL__cu_cache[PTH_thread_count][REL_est_cache_size];
// The rows are laid out as in the curve cache, but the surface stored may differ from the one the
// caller named, because REL_remember_svec replaces an offset surface by the surface under it.
svec REL__su_cache[PTH_thread_count][REL_est_cache_size];

// Serves both to clear a slot and as the answer to a bad entry number, so a null curve tells a
// reader that there is nothing there.
constexpr cvec empty_cvec{nullptr, null_vector, NULL_DOUBLE};
constexpr svec empty_svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};

// Guards the row index of the resets: a thread number that is negative or not below
// PTH_thread_count would address memory outside the arrays.
bool thread_in_range(int thread) { return thread >= 0 && thread < PTH_thread_count; }

// The thread's index for its cache slots: with threads off always 0.
int own_thread() { return PTH_thread_system_running ? PTH_self() : 0; }

// Removes entry k of the thread's cache: later entries move down by one and
// the last becomes empty.
void remove_cu_entry(cvec* entries, int k)
{
    // The gap has to be closed, because REL_remember_cvec looks at the last slot alone to learn
    // whether there is room. With A B C D stored, removing k = 1 leaves A C D followed by empty
    // slots. When k is the last slot the loop does nothing and the line below empties it.
    for (int i = k; i + 1 < REL_est_cache_size; ++i) entries[i] = entries[i + 1];
    entries[REL_est_cache_size - 1] = empty_cvec;
}

// ---------------------------------------------------------------- printers

constexpr const char* control_names[] = {"REL_loose", "REL_orthogonal", "REL_in_plane", "REL_quadratic",
                                         "REL_coincidence"};
constexpr const char* q_implicit_names[] = {"REL__q_impl_single_root", "REL__q_impl_local_min",
                                            "REL__q_impl_singular", "REL__q_impl_unstable",
                                            "REL__q_impl_stopped_by_ext", "REL_q_impl_fail"};
constexpr const char* implicit_names[] = {"REL_impl_converged_normally", "REL_impl_soln_not_unique",
                                          "REL_impl_singular", "REL_impl_unstable", "REL_impl_stopped_by_ext",
                                          "REL_impl_fail"};
constexpr const char* parametric_names[] = {"REL_parm_converged_normally", "REL_parm_converged_loosely",
                                            "REL_parm_soln_not_unique", "REL_parm_singular", "REL_parm_unstable",
                                            "REL_parm_stopped_by_ext", "REL_parm_hit_boundary",
                                            "REL_parm_left_region", "REL_parm_loose_failed", "REL_parm_fail"};
constexpr const char* to_curve_names[] = {"REL_cu_converged_normally", "REL_cu_converged_loosely",
                                          "REL_cu_soln_not_unique", "REL_cu_singular", "REL_cu_unstable",
                                          "REL_cu_hit_boundary", "REL_cu_left_region", "REL_cu_loose_failed",
                                          "REL_cu_fail"};
// name_of indexes a list with the status code itself, so the order of names carries meaning and
// differs between lists. Code 3 gives REL_b_cu_soln_outside_bdry here but REL_cu_singular in
// to_curve_names, because this list has an extra name at that place.
constexpr const char* to_b_curve_names[] = {
    "REL_b_cu_converged_normally", "REL_b_cu_converged_loosely", "REL_b_cu_soln_not_unique",
    "REL_b_cu_soln_outside_bdry", "REL_b_cu_singular", "REL_b_cu_unstable", "REL_b_cu_hit_boundary",
    "REL_b_cu_left_region", "REL_b_cu_loose_failed", "REL_b_cu_fail"};
constexpr const char* to_two_curves_names[] = {
    "REL_two_cu_converged_normally", "REL_two_cu_converged_loosely", "REL_two_cu_soln_not_unique",
    "REL_two_cu_singular", "REL_two_cu_unstable", "REL_two_cu_hit_boundary", "REL_two_cu_left_region",
    "REL_q_two_cu_tangent", "REL_two_cu_loose_failed", "REL_two_cu_fail"};
constexpr const char* to_surface_names[] = {"REL_su_converged_normally", "REL_su_converged_loosely",
                                            "REL_su_soln_not_unique", "REL_su_singular", "REL_su_unstable",
                                            "REL_su_hit_boundary", "REL_su_left_region", "REL_su_loose_failed",
                                            "REL_su_fail"};
constexpr const char* to_two_surfaces_names[] = {
    "REL_two_su_converged_normally", "REL_two_su_converged_loosely", "REL_two_su_soln_not_unique",
    "REL_two_su_singular", "REL_two_su_unstable", "REL_two_su_hit_boundary", "REL_two_su_left_region",
    "REL_q_two_su_tangent", "REL_two_su_loose_failed", "REL_two_su_fail"};
constexpr const char* to_three_surfaces_names[] = {
    "REL_three_su_converged_normally", "REL_three_su_converged_loosely", "REL_three_su_soln_not_unique",
    "REL_three_su_singular", "REL_three_su_unstable", "REL_three_su_hit_boundary", "REL_three_su_left_region",
    "REL_three_su_loose_failed", "REL_three_su_fail"};
constexpr const char* to_curve_and_surface_names[] = {
    "REL_cu_su_converged_normally", "REL_cu_su_converged_loosely", "REL_cu_su_soln_not_unique",
    "REL_cu_su_singular", "REL_cu_su_unstable", "REL_cu_su_hit_boundary", "REL_cu_su_left_region",
    "REL_cu_su_loose_failed", "REL_cu_su_fail"};
constexpr const char* general_names[] = {
    "REL_gen_converged_normally", "REL_gen_converged_loosely", "REL_gen_soln_not_unique",
    "REL_gen_slow_convergence", "REL_gen_singular", "REL_gen_unstable", "REL_gen_stopped_by_ext",
    "REL_gen_left_region", "REL_gen_hit_boundary", "REL_gen_loose_failed", "REL_gen_fail"};
constexpr const char* gen_parm_names[] = {
    "REL_gen_parm_converged_normally", "REL_gen_parm_soln_not_unique", "REL_gen_parm_slow_convergence",
    "REL_gen_parm_singular", "REL_gen_parm_unstable", "REL_gen_parm_stopped_by_ext",
    "REL_gen_parm_hit_boundary", "REL_gen_parm_left_region", "REL_gen_parm_fail"};
constexpr const char* external_names[] = {"REL_converged", "REL_stalled", "REL_soln_not_unique",
                                          "REL_proceed_normally", "REL_function_only", "REL_left_region",
                                          "REL_hit_boundary", "REL_stop", "REL_fail"};
constexpr const char* action_at_bdry_names[] = {"REL_ignore_bdrys", "REL_list_bdrys", "REL_get_bdry_soln"};
constexpr const char* bdry_type_names[] = {"REL_bounded", "REL_degenerate", "REL_periodic"};
constexpr const char* degree_names[] = {"REL_function", "REL_first", "REL_second"};
// Some names also occur in external_names at other positions: REL_fail is 5 here and 8 there. Both
// lists are registered with the numbered printer, so the number in the output tells the two apart.
constexpr const char* residue_names[] = {"REL_converged", "REL_stalled", "REL_last_step",
                                         "REL_proceed", "REL_recover", "REL_fail"};
constexpr const char* step_names[] = {"small_step", "infinite_step", "valid_step", "huge_step"};

// The array length is deduced from the list, so adding a name widens the accepted range by itself.
// For the nine names of to_curve_names, codes 0 to 8 give a name, while -1 and 9 give a null
// pointer.
template <std::size_t N>
const char* name_of(const char* const (&names)[N], long long value)
{
    return value >= 0 && value < static_cast<long long>(N) ? names[value] : nullptr;
}

// Style 1: the name alone, "Unknown enum %d" outside the list.
template <const auto& names>
char* print_plain(char* out, const char*, const UTL_arg& value)
{
    // The list is a template argument, so every list gets a function of its own with the plain
    // signature that UTL_printf_add_escape takes, and no table has to be passed at print time.
    return UTL_print_enum_plain(out, {0, names}, value.integer);
}

// Style 2: the name with the number, "Unknown enum [n]" outside the list.
template <const auto& names>
char* print_numbered(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_numbered(out, {0, names}, value.integer);
}

// Record printers: "null" for a null pointer, else one line per field.
char* print_su_est(char* out, const char*, const UTL_arg& value)
{
    // The cast relies on the escape being registered as a pointer to exactly this record type; a
    // caller who passes another record under the same escape is not detected.
    const auto* r = static_cast<const REL_su_est_s*>(value.pointer);
    if (r == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\n");
    out = UTL_sprintf(out, "surface                          $-node\n", r->surface);
    out = UTL_sprintf(out, "pvec to relax from               $v\n", r->relax_pvec);
    out = UTL_sprintf(out, "3-space estimate (may be null)   $v\n", r->estimate_pvec);
    out = UTL_sprintf(out, "parameter estimate (may be null) [$f $f]\n", r->parms[0], r->parms[1]);
    out = UTL_sprintf(out, "plane_normal (may be null)       $v\n", r->plane_normal);
    out = UTL_sprintf(out, "solution                         $l\n", static_cast<char>(r->solution));
    // The two estimate links go out as bare pointers and are not followed, so related records have
    // to be printed by calls of their own.
    out = UTL_sprintf(out, "su_ests (may be null)            $p\n", r->su_ests);
    return UTL_sprintf(out, "cu_ests (may be null)            $p\n", r->cu_ests);
}

char* print_cu_est(char* out, const char*, const UTL_arg& value)
{
    // The fields estimate_status and whole_curve, which REL_init_cu_est also sets, do not appear
    // in this output.
    const auto* r = static_cast<const REL_cu_est_s*>(value.pointer);
    if (r == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\n");
    out = UTL_sprintf(out, "curve                            $-node\n", r->curve);
    out = UTL_sprintf(out, "derived curve (may be null)      $-node\n", r->derived_curve);
    out = UTL_sprintf(out, "pvec to relax from               $v\n", r->relax_pvec);
    out = UTL_sprintf(out, "3-space estimate (may be null)   $v\n", r->estimate_pvec);
    out = UTL_sprintf(out, "parameter estimate (may be null) $f\n", r->parm);
    out = UTL_sprintf(out, "chart index (may be null)        $d\n", r->chart_index);
    // Here the array itself is the argument, one for the four values, unlike the two surface
    // parameters above, which are passed one by one.
    out = UTL_sprintf(out, "underlying parms (may be null)   $f[4]\n", r->underlying_parms);
    out = UTL_sprintf(out, "solution                         $l\n", static_cast<char>(r->solution));
    out = UTL_sprintf(out, "su_ests (may be null)            $p\n", r->su_ests);
    return UTL_sprintf(out, "cu_ests (may be null)            $p\n", r->cu_ests);
}

char* print_cu_bdry(char* out, const char*, const UTL_arg& value)
{
    const auto* b = static_cast<const REL_cu_bdry*>(value.pointer);
    if (b == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\ncurve           $=node", b->curve);
    out = UTL_sprintf(out, "\nlow or high     $c", b->low_or_high);
    out = UTL_sprintf(out, "\nboundary value  $f", b->value);
    // Only the address of the next boundary is printed, so showing a whole list takes one call per
    // record, and a long list cannot make the output run on.
    return UTL_sprintf(out, "\nnext            $p", static_cast<const void*>(b->next));
}

char* print_su_bdry(char* out, const char*, const UTL_arg& value)
{
    const auto* b = static_cast<const REL_su_bdry*>(value.pointer);
    if (b == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\nsurface         $=node", b->surface);
    out = UTL_sprintf(out, "\nlevel           $c", b->level);
    out = UTL_sprintf(out, "\nlow or high     $c", b->low_or_high);
    out = UTL_sprintf(out, "\nboundary value  $f", b->value);
    // This format uses an escape that REL_register_printers adds itself, so the boundary type is
    // shown by name and number. Renaming that escape there means changing it here too.
    out = UTL_sprintf(out, "\nboundary        $REL_bdry_type", static_cast<int>(b->boundary));
    return UTL_sprintf(out, "\nnext            $p", static_cast<const void*>(b->next));
}

}  // namespace

// ---------------------------------------------------------------- records

REL_cu_est_s* REL_init_cu_est(REL_cu_est_s* record, node* curve, node* derived_curve, vector relax_pvec,
                              vector estimate_pvec, double parm, int chart_index, const double* underlying_parms,
                              int estimate_status, bool solution)
{
    // The record belongs to the caller and is filled in place. It is handed back at the end so
    // that the call can stand directly as an argument.
    record->curve = curve;
    record->derived_curve = derived_curve;
    record->relax_pvec = relax_pvec;
    record->estimate_pvec = estimate_pvec;
    record->parm = parm;
    record->chart_index = chart_index;
    // The four values are copied, so the caller's array need not outlive the call. A null array is
    // allowed and gives four null parameters.
    for (int i = 0; i < 4; ++i)
        record->underlying_parms[i] = underlying_parms != nullptr ? underlying_parms[i] : NULL_DOUBLE;
    record->estimate_status = estimate_status;
    record->solution = solution;
    // No argument exists for this flag or for the two links below, so a caller who needs other
    // values must set them after this call; calling it again on the same record clears them.
    record->whole_curve = false;
    record->su_ests = nullptr;
    record->cu_ests = nullptr;
    return record;
}

// Works like REL_init_cu_est on a record the caller owns: u and v may be null when no parameter
// estimate is known, and the links to further estimates start out null and are attached
// afterwards.
REL_su_est_s* REL_init_su_est(REL_su_est_s* record, node* surface, vector relax_pvec, vector estimate_pvec,
                              double u, double v, vector plane_normal, bool solution)
{
    record->surface = surface;
    record->relax_pvec = relax_pvec;
    record->estimate_pvec = estimate_pvec;
    record->parms[0] = u;
    record->parms[1] = v;
    record->plane_normal = plane_normal;
    record->solution = solution;
    record->su_ests = nullptr;
    record->cu_ests = nullptr;
    return record;
}

// ---------------------------------------------------------------- caches

void REL_reset_cu_est_cache(int thread)
{
    // A thread number outside the arrays is ignored silently, so callers may pass one without
    // checking it first.
    if (!thread_in_range(thread)) return;
    for (cvec& entry : REL__cu_cache[thread]) entry = empty_cvec;
}

void REL_reset_su_est_cache(int thread)
{
    if (!thread_in_range(thread)) return;
    for (svec& entry : REL__su_cache[thread]) entry = empty_svec;
}

// The argument is ignored: whatever value is passed, thread 0 is the one cleared. The parameter
// only gives the function its signature.
void REL_reset_main_caches(int)
{
    REL_reset_cu_est_cache(0);
    REL_reset_su_est_cache(0);
}

// Clears both caches together, since a curve and a surface in the same temporary memory become
// invalid at the same moment.
void REL_reset_thread_caches(int thread)
{
    REL_reset_cu_est_cache(thread);
    REL_reset_su_est_cache(thread);
}

// Starts at 1 because thread 0 is cleared by REL_reset_main_caches. The second bound keeps the
// loop inside the arrays should the worker count be larger than they allow for.
void REL_init_threads()
{
    for (int thread = 1; thread <= PTH_worker_count && thread < PTH_thread_count; ++thread)
        REL_reset_thread_caches(thread);
}

int REL_remember_cvec(const cvec* point)
{
    // Refused before any slot is touched, because REL_recall_cvec evaluates the curve at the
    // stored parameter without testing it for null.
    if (point->t == NULL_DOUBLE) return -1;
    const int thread = own_thread();
    cvec* entries = REL__cu_cache[thread];
    int slot = -1;
    // The same curve is looked for first, which keeps one entry per curve. A hit is overwritten
    // where it stands and does not move to the end, so the order is that of first entry, not of
    // latest use.
    for (int i = 0; i < REL_est_cache_size && slot < 0; ++i)
        if (entries[i].curve == point->curve) slot = i;
    // Used entries are the leading ones, so an empty last slot is enough to show that there is
    // room; the loop then takes the first empty slot, directly behind the used ones.
    if (slot < 0 && entries[REL_est_cache_size - 1].curve == nullptr) {
        for (int i = 0; i < REL_est_cache_size && slot < 0; ++i)
            if (entries[i].curve == nullptr) slot = i;
    }
    // The cache is full and lacks this curve, so the oldest entry is dropped. With A B C D E F
    // stored, adding G gives B C D E F G, and G takes the last slot.
    if (slot < 0) {
        for (int i = 0; i + 1 < REL_est_cache_size; ++i) entries[i] = entries[i + 1];
        slot = REL_est_cache_size - 1;
    }
    entries[slot] = *point;
    // The number counts through the rows of the threads: with six entries per thread, slot 3 of
    // thread 2 gives 15. A refused point gives -1 instead.
    return thread * REL_est_cache_size + slot;
}

bool REL_recall_cvec(cvec* point)
{
    cvec* entries = REL__cu_cache[own_thread()];
    // The search steps over empty slots, so a request with a null curve cannot match one of them
    // and runs to the end, which counts as a miss.
    int k = 0;
    while (k < REL_est_cache_size && (entries[k].curve == nullptr || entries[k].curve != point->curve)) ++k;
    if (k == REL_est_cache_size || point->curve == nullptr) return false;
    cvec evaluated;
    // The stored parameter is evaluated afresh, so an entry is used only if the curve still passes
    // through the remembered point there. Status 4 counts as failure and skips the comparison,
    // leaving the entry to be removed.
    if (QCU_cvec_at_parm(&evaluated, nullptr, 0, entries[k].t, entries[k].curve) != 4) {
        vector d = evaluated.pvec - entries[k].pvec;
        // Components below RES_small count as zero, so they add nothing to the squared distance
        // compared below.
        if (std::fabs(d.x) < RES_small) d.x = 0.0;
        if (std::fabs(d.y) < RES_small) d.y = 0.0;
        if (std::fabs(d.z) < RES_small) d.z = 0.0;
        // Both sides are squared lengths, which avoids a square root.
        if (dot(d, d) <= RES_linear_squared()) {
            // The caller receives the point just evaluated, not the stored one, so pvec and t
            // agree exactly; on a miss the caller's record is left untouched.
            point->pvec = evaluated.pvec;
            point->t = entries[k].t;
            return true;
        }
    }
    // Reached when evaluation failed or the point moved. Dropping the entry spares later calls the
    // same failed check and frees a slot.
    remove_cu_entry(entries, k);
    return false;
}

// Returns a copy from the calling thread's own row. The number runs from 0 within that row, so it
// equals the result of REL_remember_cvec only on thread 0; on another thread, thread *
// REL_est_cache_size must be subtracted first.
cvec REL_cu_est_cache_entry(int entry)
{
    if (entry < 0 || entry >= REL_est_cache_size) return empty_cvec;
    return REL__cu_cache[own_thread()][entry];
}

svec REL_su_est_cache_entry(int entry)
{
    if (entry < 0 || entry >= REL_est_cache_size) return empty_svec;
    return REL__su_cache[own_thread()][entry];
}

// ---------------------------------------------------------------- printers

const char* REL_to_curve_name(int code) { return name_of(to_curve_names, code); }
// Gives a null pointer for a code outside the list, so the result must be tested before it is used
// as a string.
const char* REL_to_b_curve_name(int code) { return name_of(to_b_curve_names, code); }

void REL_register_printers()
{
    // Enumerations are registered as four-byte integers and records as pointers. The kind must
    // suit the printer, because the enumeration printers read value.integer and the record
    // printers read value.pointer.
    const int word = 4;
    const int pointer = static_cast<int>(sizeof(void*));
    UTL_printf_add_escape("REL_control", &print_plain<control_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_external", &print_numbered<external_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL__q_implicit", &print_plain<q_implicit_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_implicit", &print_plain<implicit_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_parametric", &print_plain<parametric_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_curve", &print_plain<to_curve_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_b_curve", &print_plain<to_b_curve_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_two_curves", &print_plain<to_two_curves_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_surface", &print_plain<to_surface_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_two_surfaces", &print_plain<to_two_surfaces_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_three_surfaces", &print_plain<to_three_surfaces_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_to_curve_and_surface", &print_plain<to_curve_and_surface_names>, word,
                          UTL_kind_integer);
    UTL_printf_add_escape("REL_cu_est_s", &print_cu_est, pointer, UTL_kind_pointer);
    UTL_printf_add_escape("REL_su_est_s", &print_su_est, pointer, UTL_kind_pointer);
    UTL_printf_add_escape("REL_action_at_bdry", &print_numbered<action_at_bdry_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_bdry_type", &print_numbered<bdry_type_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_cu_bdry", &print_cu_bdry, pointer, UTL_kind_pointer);
    UTL_printf_add_escape("REL_su_bdry", &print_su_bdry, pointer, UTL_kind_pointer);
    UTL_printf_add_escape("REL_general", &print_plain<general_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_gen_parm", &print_plain<gen_parm_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_degree", &print_numbered<degree_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_residue", &print_numbered<residue_names>, word, UTL_kind_integer);
    UTL_printf_add_escape("REL_step", &print_numbered<step_names>, word, UTL_kind_integer);
}

// ---------------------------------------------------------------------------
// The surface-estimate cache: one entry per surface, oldest first; an
// offset surface's point is kept as the point of its underlying surface.
// ---------------------------------------------------------------------------

void REL_remember_svec(const svec* point)
{
    node* surface = point->surface;
    if (surface == nullptr) return;
    const int type = DS_node_type(surface);
    // Points on other surface types are dropped without notice, so a later recall for such a
    // surface misses unless it was stored as the base of an offset.
    if (type != OFFSET_SURF_nt && type != B_SURFACE_nt) return;
    svec entry = *point;
    if (type == OFFSET_SURF_nt) {
        node* under = reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        svec there{};
        // The offset surface's u and v are used unchanged on the surface below it. Any status
        // other than 0 abandons the point, and the cache stays as it was.
        if (under == nullptr || QSU_svec_at_parms(&there, nullptr, 0, 0, point->u, point->v, under, false, false) != 0)
            return;
        // The key becomes the underlying surface, so two offsets of one surface share a single
        // entry and the later point replaces the earlier.
        entry = {under, there.pvec, point->u, point->v};
    }
    // Tested after the offset branch so that one check covers both kinds of entry; REL_recall_svec
    // evaluates the stored pair without testing it.
    if (entry.u == NULL_DOUBLE || entry.v == NULL_DOUBLE) return;
    svec* entries = REL__su_cache[own_thread()];
    int slot = -1;
    for (int i = 0; i < REL_est_cache_size && slot < 0; ++i)
        if (entries[i].surface == entry.surface) slot = i;
    if (slot < 0 && entries[REL_est_cache_size - 1].surface == nullptr) {
        for (int i = 0; i < REL_est_cache_size && slot < 0; ++i)
            if (entries[i].surface == nullptr) slot = i;
    }
    if (slot < 0) {
        for (int i = 0; i + 1 < REL_est_cache_size; ++i) entries[i] = entries[i + 1];
        slot = REL_est_cache_size - 1;
    }
    // A surface already present keeps its slot and only its point changes, so it is still dropped
    // in the order in which it first came in.
    entries[slot] = entry;
}

bool REL_recall_svec(svec* point)
{
    // Needed because the search below does not skip empty slots: a null surface would match the
    // first one and be evaluated.
    if (point->surface == nullptr) return false;
    svec* entries = REL__su_cache[own_thread()];
    int k = 0;
    while (k < REL_est_cache_size && entries[k].surface != point->surface) ++k;
    // The comparison is by the node given. A point remembered through an offset surface is
    // therefore found by asking for the surface under it, and the returned position lies on that
    // surface, not on the offset.
    if (k == REL_est_cache_size) return false;
    svec evaluated{};
    // Stricter than the curve version: any status but 0 discards the entry.
    if (QSU_svec_at_parms(&evaluated, nullptr, 0, 0, entries[k].u, entries[k].v, entries[k].surface, false, false) ==
        0) {
        vector d = evaluated.pvec - entries[k].pvec;
        if (std::fabs(d.x) < RES_small) d.x = 0.0;
        if (std::fabs(d.y) < RES_small) d.y = 0.0;
        if (std::fabs(d.z) < RES_small) d.z = 0.0;
        if (dot(d, d) <= RES_linear_squared()) {
            point->pvec = evaluated.pvec;
            point->u = entries[k].u;
            point->v = entries[k].v;
            return true;
        }
    }
    // Closes the gap as remove_cu_entry does for curves, which keeps the empty slots at the end,
    // where REL_remember_svec expects them.
    for (int i = k; i + 1 < REL_est_cache_size; ++i) entries[i] = entries[i + 1];
    entries[REL_est_cache_size - 1] = empty_svec;
    return false;
}

// ---------------------------------------------------------------------------
// Leaves of subdivision trees as start estimates
// ---------------------------------------------------------------------------

REL_estimate_ref* REL_make_estimate_ref(REL_estimate_ref* ref, CNS_tree_t tree, int leaf)
{
    // The reference holds the tree handle and a leaf index but no leaf data. The readers below
    // follow the handle at every call, so the tree must still exist when they are used.
    ref->tree = tree;
    ref->leaf = leaf;
    return ref;
}

// The result is the number of parameters a leaf carries: 2 for the surface kinds, 1 for the curve
// kinds, and 0 for a missing tree or any other control value.
int REL_estimate_parm_kind(CNS_tree_t tree)
{
    if (tree == nullptr || *tree == nullptr) return 0;
    const int control = (*tree)->control;
    // This is a range test, so it depends on the order of the control values: one added between
    // these two would count as having two parameters.
    if (control >= CNS_tree_one_leaf && control <= CNS_tree_standard_alias) return 2;
    if (control == CNS_tree_curve || control == CNS_tree_curve_alias) return 1;
    return 0;
}

void REL_nth_estimate(interval* first, interval* second, const REL_estimate_ref* ref)
{
    // Kind 0 also covers a null handle or an empty one, so past this block the tree can be read
    // without further tests.
    const int kind = REL_estimate_parm_kind(ref->tree);
    if (kind == 0) {
        if (first != nullptr) *first = null_interval;
        if (second != nullptr) *second = null_interval;
        return;
    }
    const CNS_tree* t = *ref->tree;
    const int i = ref->leaf;
    if (first != nullptr) *first = {t->leaf_u_lo->values[i], t->leaf_u_hi->values[i]};
    // For a curve tree the second interval is not written and keeps what the caller had in it,
    // whereas kind 0 sets it to null. Callers who may hold either kind should ask
    // REL_estimate_parm_kind first.
    if (kind == 2 && second != nullptr) *second = {t->leaf_v_lo->values[i], t->leaf_v_hi->values[i]};
}

// Visits the leaves in index order and stops at the first one the test refuses. True means that
// none was refused, which also holds for a missing tree or one without leaves; data is passed
// through untouched.
bool REL_for_each_estimate(void* data, bool (*test)(void* data, const REL_estimate_ref* ref), CNS_tree_t tree)
{
    if (tree == nullptr || *tree == nullptr) return true;
    const int n = (*tree)->n_leaves;
    for (int i = 0; i < n; ++i) {
        // The reference lives for one turn of the loop, so a test that wants to keep a leaf must
        // copy the reference and not its address.
        REL_estimate_ref ref{};
        if (!test(data, REL_make_estimate_ref(&ref, tree, i))) return false;
    }
    return true;
}

// Unlike REL_nth_estimate, this does not check the tree: the handle must lead to an existing tree
// and the leaf must lie below its n_leaves, as it does for references from REL_for_each_estimate.
void REL_estimate_pvec(vector* out, const REL_estimate_ref* ref)
{
    *out = (*ref->tree)->leaf_pvecs->values[ref->leaf];
}

// Has the same preconditions as REL_estimate_pvec; the box is copied out, so it remains usable
// after the tree is gone.
void REL_estimate_box(box* out, const REL_estimate_ref* ref)
{
    *out = (*ref->tree)->leaf_boxes->values[ref->leaf];
}

bool REL_estimate_marked(const REL_estimate_ref* ref)
{
    const CNS_tree* t = *ref->tree;
    // The array of marks is optional, and a tree without one has no marked leaves. The null test
    // must come first, since the second operand reads the array.
    return t->leaf_marks != nullptr && t->leaf_marks->values[ref->leaf] == 'M';
}
