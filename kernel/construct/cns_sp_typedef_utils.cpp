// The records of SP-curve generation: what is known of the target surface,
// the input and options records, the result with its growing arrays, the
// parameter list in which split parameters are collected, and the period
// shift that keeps generated parameters near a reference point.
//
// Invariants:
// - A surface-information record owns its degeneracy and discontinuity
//   lists, the cvec and line arrays and the parameter plane until
//   `CNS_free_surface_info`; its counts never exceed the entries its lists
//   hold.
// - A result's arrays hold `count` pieces and `count` + 1 parameters; their
//   room is 10, 20, 40, ... pieces (one parameter more), so the room is
//   worked out from the growth sequence and is never more than was made.
// - A parameter list uses its inline entries until an index reaches 25; its
//   entries are kept in ascending t by `CNS_parm_list_insert`.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_TYPEDEF_UTILS";

// CNS_sp_result_room recomputes the room from this value and the doubling, and CNS_sp_result_grow
// allocates by the same two rules. A change to either rule has to be made in both functions, or
// pushes would run past the arrays.
constexpr int first_piece_room = 10;
// This is both the growth step and the capacity given to the inline array, so the inline array
// must hold at least this many entries.
constexpr int parm_list_step = 25;
constexpr double default_tolerance = 0.0001;

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

constexpr CNS_sp_parm null_parm{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};

// Open ends: periodic and unbounded always, degenerate never, bounded only
// on a spline-based surface.
unsigned char end_open(int end_class, bool spline_based)
{
    if (end_class == 0 || end_class == 2) return 1;
    if (end_class == 1) return spline_based ? 1 : 0;
    // Any other class is closed. This includes the -1 that CNS_surface_info puts in before
    // classification.
    return 0;
}

// Walks the list until it ends or `count` entries have been seen, whichever comes first. A count
// of 3 on a list of two entries gives 2, and a null head gives 0.
template <class Entry>
int entries_present(Entry* head, int count)
{
    int n = 0;
    for (Entry* e = head; e != nullptr && n < count; e = e->next) ++n;
    return n;
}

// The straight 2-D line of one discontinuity entry, bounded whole into the
// entry's cvecs.
void make_discontinuity_line(CNS_sp_surface_info* info, int index, const QSU_discontinuity_t* entry)
{
    const double M = RES_ten_size();
    double a_u = entry->start_u, a_v = entry->start_v, b_u = entry->end_u, b_v = entry->end_v;
    // A null v on a line of direction 1 means the line has no ends of its own, so it is run from
    // -M to M in v at its fixed u. Direction 2 is the mirror case, with v fixed and u running.
    if (entry->direction == 1 && is_null(a_v)) {
        a_v = -M;
        b_v = M;
    }
    else if (entry->direction == 2 && is_null(a_u)) {
        a_u = -M;
        b_u = M;
    }
    // Two (u, v) vertices with both knots doubled give a degree-1 curve that starts exactly at the
    // first vertex with parameter 0 and ends at the second with parameter 1.
    const double vertices[] = {a_u, a_v, b_u, b_v};
    const double knots[] = {0.0, 1.0};
    const int mults[] = {2, 2};
    B_CURVE_s* line = nullptr;
    if (CNS_b_curve(&line, 1, 2, vertices, 2, knots, mults, true, 1, true, false, false, true, false, false, 2, false,
                    1, DS_temporary) != CNS_b_curve_made)
        ERR_report(module_name, file_label, "CNS_surface_info", ERR_severe, 0, "CNS_b_curve failed");
    // Entry `index` owns the cvec pair at 2 * index and 2 * index + 1, so entry 3 uses cvecs 6 and
    // 7. CNS_free_surface_info finds the line again through the first of the pair.
    cvec* ends = info->discontinuity_cvecs + 2 * index;
    info->discontinuity_lines[index] = CNS_bound_whole_curve(ends, ends + 1, reinterpret_cast<node*>(line));
}

// The parameters' room for `pieces` pieces: one more.
int parm_room(int pieces) { return pieces + 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Surface information
// ---------------------------------------------------------------------------

CNS_sp_surface_info* CNS_surface_info(CNS_sp_surface_info* out, node* surface)
{
    *out = {};
    // Only the pointer is kept: CNS_free_surface_info does not delete the surface, which must
    // outlive the record while it is in use.
    out->surface = surface;
    out->u_period = NULL_DOUBLE;
    out->v_period = NULL_DOUBLE;
    const bool spline_based = CNS_surface_is_spline_based(surface);

    QSU_p_space_class space{};
    space.u = null_interval;
    space.v = null_interval;
    space.u_start = space.u_end = space.v_start = space.v_end = -1;
    QSU_classify_p_space(&space, surface);
    out->uv_box = {space.u, space.v};
    out->u_low_open = end_open(space.u_start, spline_based);
    out->u_high_open = end_open(space.u_end, spline_based);
    out->v_low_open = end_open(space.v_start, spline_based);
    out->v_high_open = end_open(space.v_end, spline_based);
    // A direction counts as periodic only when both of its ends are classed so. The period is then
    // the width of the parameter range; otherwise it stays null, so the flag must be tested before
    // the period is used.
    if (space.u_start == QSU_periodic && space.u_end == QSU_periodic) {
        out->u_periodic = 1;
        out->u_period = space.u.high - space.u.low;
    }
    if (space.v_start == QSU_periodic && space.v_end == QSU_periodic) {
        out->v_periodic = 1;
        out->v_period = space.v.high - space.v.low;
    }

    // Each count is held to the entries its list really has, so that no
    // array below is sized by a count the list does not back.
    const QSU_degeneracies degeneracies = QSU_degeneracy_list(surface);
    out->degeneracies = degeneracies.head;
    out->n_degeneracies = entries_present(degeneracies.head, degeneracies.count);
    const QSU_discontinuity_list discontinuities = QSU_discontinuities(surface, 1, 2);
    out->discontinuities = discontinuities.head;
    out->n_discontinuities = entries_present(discontinuities.head, discontinuities.count);
    // With nothing to draw, the record leaves here with null cvec and line arrays and no parameter
    // plane. Code that uses the plane must allow for that. The list goes back with the count it
    // came with, not the clipped one.
    if (out->n_discontinuities <= 0) {
        QSU_free_discontinuities(discontinuities);
        out->discontinuities = nullptr;
        out->n_discontinuities = 0;
        return out;
    }

    const int n = out->n_discontinuities;
    // Two cvecs are needed per discontinuity, one for each end of its bounded line.
    out->discontinuity_cvecs = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)) * 2 * n, 2, nullptr));
    out->discontinuity_lines =
        static_cast<bounded_curve*>(DS_alloc(static_cast<int>(sizeof(bounded_curve)) * n, 2, nullptr));
    int index = 0;
    for (QSU_discontinuity_t* entry = out->discontinuities; entry != nullptr && index < n; entry = entry->next)
        make_discontinuity_line(out, index++, entry);
    out->parameter_plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector);
    return out;
}

// Each pointer is nulled and each count zeroed once its content is released, so a second call on
// the same record finds nothing to free.
void CNS_free_surface_info(CNS_sp_surface_info* info)
{
    if (info->degeneracies != nullptr) QSU_free_degeneracies({info->degeneracies, info->n_degeneracies});
    info->degeneracies = nullptr;
    info->n_degeneracies = 0;
    if (info->discontinuity_lines != nullptr) {
        for (int i = 0; i < info->n_discontinuities; ++i) {
            // The line nodes are reachable here only through the cvecs, so they are deleted before
            // the cvec array itself is freed. The loop also needs the discontinuity count, which
            // is therefore cleared last.
            node* line = const_cast<node*>(info->discontinuity_cvecs[2 * i].curve);
            if (line != nullptr) GDS_delete_node(line);
        }
        DS_free(info->discontinuity_lines);
    }
    info->discontinuity_lines = nullptr;
    if (info->discontinuity_cvecs != nullptr) DS_free(info->discontinuity_cvecs);
    info->discontinuity_cvecs = nullptr;
    if (info->discontinuities != nullptr)
        QSU_free_discontinuities({info->discontinuities, info->n_discontinuities > 0 ? info->n_discontinuities : 1});
    info->discontinuities = nullptr;
    info->n_discontinuities = 0;
    if (info->parameter_plane != nullptr) GDS_delete_node(reinterpret_cast<node*>(info->parameter_plane));
    info->parameter_plane = nullptr;
}

// ---------------------------------------------------------------------------
// Input and options
// ---------------------------------------------------------------------------

CNS_sp_curve_data* CNS_init_sp_curve_data(CNS_sp_curve_data* out, const cvec* start, const cvec* end,
                                          bool parameterise_on_surface, bool forward, bool on_surface,
                                          const CNS_uv* start_uv, const CNS_uv* end_uv, int caller_value)
{
    out->start = start;
    out->end = end;
    out->parameterise_on_surface = parameterise_on_surface ? 1 : 0;
    out->on_surface = on_surface ? 1 : 0;
    // A missing parameter pair is stored as nulls, so later code can tell "not given" from a real
    // (0, 0).
    out->start_uv = start_uv != nullptr ? *start_uv : CNS_uv{NULL_DOUBLE, NULL_DOUBLE};
    out->end_uv = end_uv != nullptr ? *end_uv : CNS_uv{NULL_DOUBLE, NULL_DOUBLE};
    node* curve = start != nullptr ? start->curve : nullptr;
    // The sense field is looked up by name for the curve's own node type. A curve without such a
    // field, or no curve at all, gives a negative offset and counts as positive.
    const int sense_offset = curve != nullptr ? DS_field_offset(DS_node_type(curve), "sense") : -1;
    const bool plus = sense_offset < 0 || *(reinterpret_cast<const char*>(curve) + sense_offset) == '+';
    // The two directions combine like signs: forward on a '+' curve and backward on a '-' curve
    // both give 1, and the mixed cases give -1.
    out->sense = forward == plus ? 1 : -1;
    out->caller_value = caller_value;
    return out;
}

CNS_sp_options* CNS_init_sp_options(CNS_sp_options* out, double tolerance, bool check_degeneracy, bool sampler_flag,
                                    bool split_g1, int sample_mode, bool not_periodic, CNS_uv reference_uv,
                                    CNS_uv period_shift, bool accumulate_shifts, interval sample_interval)
{
    // A null tolerance, or one finer than the linear resolution, is replaced by the default
    // instead of being clamped to the resolution. The angular tolerance follows whichever value is
    // kept: the default 0.0001 gives 0.0000001.
    const bool usable = !is_null(tolerance) && !(tolerance < RES_linear());
    out->tolerance = usable ? tolerance : default_tolerance;
    out->angular_tolerance = 0.001 * out->tolerance;
    out->sampler_flag = sampler_flag ? 1 : 0;
    out->period_shift = period_shift;
    out->reference_uv = reference_uv;
    out->accumulate_shifts = accumulate_shifts ? 1 : 0;
    out->check_degeneracy = check_degeneracy ? 1 : 0;
    out->split_g1 = split_g1 ? 1 : 0;
    out->not_periodic = not_periodic ? 1 : 0;
    out->sample_mode = sample_mode;
    out->sample_interval = sample_interval;
    out->trial_sp_curve = nullptr;
    return out;
}

// ---------------------------------------------------------------------------
// Period shifts
// ---------------------------------------------------------------------------

CNS_uv* CNS_period_offsets(CNS_uv* out, double u, double v, const CNS_sp_surface_info* info)
{
    // The result is the whole number of periods between the base range and the given value, as a
    // length to add to a base-range parameter. With low 0 and period 10, u = 23 gives 20, and u =
    // -3 gives -10 because floor rounds downwards. A direction that is not periodic gives 0, which
    // also keeps its null period out of the division.
    out->u = info->u_periodic ? std::floor((u - info->uv_box.u.low) / info->u_period) * info->u_period : 0.0;
    out->v = info->v_periodic ? std::floor((v - info->uv_box.v.low) / info->v_period) * info->v_period : 0.0;
    return out;
}

// Returns the shift to add to (u, v), not the shifted parameters, and leaves the same shift in the
// options. That stored value is what a later call without a reference point falls back on.
CNS_uv* CNS_uv_into_period(CNS_uv* out, CNS_sp_options* options, double u, double v, const CNS_sp_surface_info* info)
{
    if (!info->u_periodic && !info->v_periodic) {
        options->period_shift = {0.0, 0.0};
        *out = options->period_shift;
        return out;
    }
    // The reference's u alone decides whether there is a reference at all. Without one, the shift
    // already in the options is reused, and it becomes zero in both directions if its u is null.
    if (is_null(options->reference_uv.u)) {
        if (is_null(options->period_shift.u)) options->period_shift = {0.0, 0.0};
        *out = options->period_shift;
        return out;
    }
    // The first guess is the reference point's own period; `settle` then moves it by at most one
    // period to bring the result within half a period of the reference. With low 0, period 10,
    // reference 19 and u = 1, the guess is 10 and d is 1 + 10 - 19 = -8, so the shift becomes 20
    // and u lands on 21. One step is enough only when u starts in the base range.
    CNS_uv k{};
    CNS_period_offsets(&k, options->reference_uv.u, options->reference_uv.v, info);
    const auto settle = [](double& shift, double d, double period) {
        if (d >= 0.5 * period)
            shift -= period;
        else if (d <= -0.5 * period)
            shift += period;
    };
    if (info->u_periodic) settle(k.u, u + k.u - options->reference_uv.u, info->u_period);
    if (info->v_periodic) settle(k.v, v + k.v - options->reference_uv.v, info->v_period);
    options->period_shift = k;
    *out = k;
    return out;
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

int CNS_sp_result_room(const CNS_sp_result* result)
{
    if (result->pieces == nullptr || result->parms == nullptr) return 0;
    // Counts 0 to 10 give 10, 11 to 20 give 20, and 21 gives 40. If the arrays were grown ahead of
    // need the answer is smaller than the real room, which costs an early growth but cannot
    // overrun.
    int room = first_piece_room;
    while (room < result->count) room *= 2;
    return room;
}

bool CNS_sp_result_failed(const CNS_sp_result* result) { return result->status == CNS_sp_failed; }

bool CNS_sp_result_full(const CNS_sp_result* result)
{
    return result->pieces == nullptr || result->parms == nullptr || result->count >= CNS_sp_result_room(result);
}

// Takes the next room in the sequence and moves the pieces and parameters over. Only the arrays
// are replaced; the SP-curves stay where they are and remain owned by the result.
void CNS_sp_result_grow(CNS_sp_result* result)
{
    const int old_room = CNS_sp_result_room(result);
    const int room = old_room == 0 ? first_piece_room : 2 * old_room;
    auto* pieces = static_cast<SP_CURVE_s**>(DS_alloc(static_cast<int>(sizeof(SP_CURVE_s*)) * room, 2, nullptr));
    auto* parms = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * parm_room(room), 2, nullptr));
    if (old_room > 0) {
        const int kept = result->count < 0 ? 0 : result->count;
        std::memcpy(pieces, result->pieces, sizeof(SP_CURVE_s*) * kept);
        // One more parameter than pieces is copied, since the last piece's end parameter sits at
        // index `kept`.
        std::memcpy(parms, result->parms, sizeof(double) * (kept + 1));
    }
    if (result->pieces != nullptr) DS_free(result->pieces);
    if (result->parms != nullptr) DS_free(result->parms);
    if (result->count < 0) result->count = 0;
    result->pieces = pieces;
    result->parms = parms;
}

// Adds a piece at the end, after which CNS_free_sp_result will delete it with the result. A null
// piece marks the result as failed and leaves the pieces already held untouched.
CNS_sp_result* CNS_sp_result_push(CNS_sp_result* result, SP_CURVE_s* piece, double t0, double t1)
{
    if (piece == nullptr) {
        result->status = CNS_sp_failed;
        return result;
    }
    if (CNS_sp_result_full(result)) CNS_sp_result_grow(result);
    result->pieces[result->count] = piece;
    // Neighbouring pieces share one parameter, so t0 overwrites the end of the piece before.
    // Pushing (0, 1) and then (1, 2) leaves 0, 1, 2; a t0 that differed from the previous t1 would
    // silently move the earlier piece's end.
    result->parms[result->count] = t0;
    ++result->count;
    result->parms[result->count] = t1;
    return result;
}

// Pushes the pieces of `last` onto `first` by pointer, without copying the curves. With
// `free_last`, the arrays of `last` go but its curves live on in `first`. Without it, both results
// point at the same curves, so only one of them may be given to CNS_free_sp_result.
void CNS_sp_result_append(CNS_sp_result* first, CNS_sp_result* last, bool free_last)
{
    const int n = last->pieces == nullptr || last->parms == nullptr ? 0 : last->count;
    for (int i = 0; i < n; ++i) CNS_sp_result_push(first, last->pieces[i], last->parms[i], last->parms[i + 1]);
    // The shift is taken over even when `last` has no pieces, so `first` ends with the shift of
    // the latest stretch.
    first->period_shift = last->period_shift;
    if (!free_last) return;
    if (last->pieces != nullptr) DS_free(last->pieces);
    if (last->parms != nullptr) DS_free(last->parms);
    last->pieces = nullptr;
    last->parms = nullptr;
    last->count = 0;
}

void CNS_free_sp_result(CNS_sp_result* result)
{
    if (result->pieces != nullptr) {
        for (int i = 0; i < result->count; ++i) {
            // Deleting an SP-curve deletes its B-curve with it.
            SP_CURVE_s* piece = result->pieces[i];
            if (piece != nullptr) GDS_delete_node(reinterpret_cast<node*>(piece));
        }
        DS_free(result->pieces);
    }
    if (result->parms != nullptr) DS_free(result->parms);
    result->pieces = nullptr;
    result->parms = nullptr;
    result->count = 0;
}

// ---------------------------------------------------------------------------
// Parameter lists
// ---------------------------------------------------------------------------

void CNS_parm_list_init(CNS_sp_parm_list* list)
{
    for (CNS_sp_parm& e : list->inline_entries) e = null_parm;
    list->entries = list->inline_entries;
    list->capacity = parm_list_step;
    list->last = -1;
}

// Frees the entries only if they have moved off the inline array, which is part of the list
// itself. The list is left empty and ready for use again.
void CNS_parm_list_free(CNS_sp_parm_list* list)
{
    if (list->entries != nullptr && list->entries != list->inline_entries) DS_free(list->entries);
    list->entries = list->inline_entries;
    list->capacity = parm_list_step;
    list->last = -1;
}

int CNS_parm_list_last(const CNS_sp_parm_list* list) { return list->last; }

CNS_sp_parm CNS_parm_list_get(const CNS_sp_parm_list* list, int i)
{
    // An index outside the filled part gives a null entry instead of an error, so callers can look
    // one past either end.
    if (i < 0 || i > list->last) return null_parm;
    return list->entries[i];
}

// Makes index `i` usable, and does nothing if it already is. The entries may move, so pointers
// into them must not be held across a call.
void CNS_parm_list_grow(CNS_sp_parm_list* list, int i)
{
    if (i < list->capacity) return;
    int capacity = list->capacity + parm_list_step;
    // A far index is reached in one step of whole blocks. From capacity 25, index 25 gives 50,
    // while index 80 gives 50 + 25 * 2 = 100.
    if (i >= capacity) capacity += parm_list_step * ((i - list->capacity) / parm_list_step);
    auto* entries = static_cast<CNS_sp_parm*>(DS_alloc(static_cast<int>(sizeof(CNS_sp_parm)) * capacity, 2, nullptr));
    for (int k = 0; k < capacity; ++k) entries[k] = k <= list->last ? list->entries[k] : null_parm;
    // The old block is freed only after its entries have been copied, and never when it is the
    // inline array.
    if (list->entries != list->inline_entries) DS_free(list->entries);
    list->entries = entries;
    list->capacity = capacity;
}

// Writes at any index from 0 up without regard to the order of t, so a list that is also filled by
// CNS_parm_list_insert must be kept ascending by the caller. A negative index is ignored.
void CNS_parm_list_set(CNS_sp_parm_list* list, int i, CNS_sp_parm entry)
{
    if (i < 0) return;
    CNS_parm_list_grow(list, i);
    list->entries[i] = entry;
    if (i > list->last) list->last = i;
}

void CNS_parm_list_insert(CNS_sp_parm_list* list, CNS_sp_parm entry, bool (*equal)(double, double))
{
    int at = list->last + 1;
    for (int i = 0; i <= list->last; ++i) {
        // Equality is tested before order, so a t that is only slightly below an existing one is
        // dropped as a duplicate instead of going in beside it. The entry already present wins,
        // with all its fields.
        if (equal(entry.t, list->entries[i].t)) return;
        if (list->entries[i].t > entry.t) {
            at = i;
            break;
        }
    }
    CNS_parm_list_grow(list, list->last + 1);
    // Shifting runs from the end downwards so that no entry is overwritten before it has been
    // moved. Inserting t = 4 into 1, 3, 5 finds `at` = 2, moves 5 to index 3 and puts 4 in its
    // place.
    for (int k = list->last; k >= at; --k) list->entries[k + 1] = list->entries[k];
    list->entries[at] = entry;
    ++list->last;
}

// The comparison is absolute and includes the limit itself. It has the form that
// CNS_parm_list_insert takes as its `equal` test.
bool CNS_parms_equal(double a, double b) { return std::fabs(a - b) <= RES_angular(); }
