// GMU_FACET_TABLES: the facet tables that `GM_TOPOL_facet` returns, made
// from the faceter's work lists.
//
// Each chosen work list is copied into an array owned by the caller and
// freed. Points of one body that coincide within `RES_linear` are then
// merged in `data_point`, so that neighbouring faces share their points
// (`point_vec` keeps every point as the faceter made it), and the fins whose
// neighbour the faceter left open (-2 in `fin_fin`) are paired by the
// merged end points of their edges.
//
// Invariants:
//  - a table is either a tracked interface-owned array with its length, or
//    null with length 0; when any array cannot be allocated the record is
//    left all empty and the call fails with the allocator's error;
//  - merging maps a later candidate to the earliest surviving candidate of
//    the same body that coincides with it and whose coordinate-sum key is
//    within 1 of its own; a candidate already mapped never survives and is
//    never mapped again, so every chain of the map ends at a survivor;
//  - an open-fin triple is (fin, first point, second point) until it is
//    paired, then (-1, partner).
// The state below lives from the reset at the start of `GM_TOPOL_facet`
// until its tables are made.
#include "kernel/interface/gmu.h"

#include "kernel/facet/fct.h"
#include "kernel/maths/res.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct tables_state {
    int n_fins = 0;
    int n_data = 0;
    int* triples = nullptr;      // open-fin triples, 3 ints each
    int n_triples = 0;
    int* identities = nullptr;   // point identities, 2 ints each
    int n_identities = 0;
    int pseudo_fins = 0;
};

tables_state state;

// Temporary memory of `bytes`; a size beyond what one allocation can hold is
// refused by the allocator as too large.
void* temporary(long long bytes)
{
    return DS_alloc(static_cast<int>(bytes < INT_MAX ? bytes : INT_MAX), 2, nullptr);
}

int calling_thread()
{
    const GMU_call_record* top = GMU_top_call();
    return top != nullptr ? top->thread : -1;
}

bool defer_memory_full()
{
    GMU_defer_error(GM_ERROR_memory_full, GM_ERROR_mild, 0, -1, 0);
    return false;
}

// Copies a work list of `Value`s into a table of entries of
// `values_per_entry` values each; a trailing part entry is dropped.
template <class Value, class Entry>
bool copy_table(LIST_s* list, GM_facet_table<Entry>& table)
{
    static_assert(sizeof(Entry) % sizeof(Value) == 0);
    constexpr int values_per_entry = static_cast<int>(sizeof(Entry) / sizeof(Value));
    const int n = list->list_length / values_per_entry;
    if (n == 0) return true;
    const long long bytes = static_cast<long long>(n) * static_cast<long long>(sizeof(Entry));
    if (bytes > INT_MAX) return defer_memory_full();
    auto* array = static_cast<Entry*>(GMU_memory_alloc(static_cast<int>(bytes), true));
    if (array == nullptr) return false;
    LIS_read_entries(array, list, 1, n * values_per_entry);
    table.array = array;
    table.length = n;
    return true;
}

bool copy_table_of_index(int index, LIST_s* list, GM_facet_tables& t)
{
    switch (index) {
    case 0: return copy_table<int>(list, t.facet_fin);
    case 1: return copy_table<int>(list, t.fin_fin);
    case 2: return copy_table<int>(list, t.fin_data);
    case 3: return copy_table<int>(list, t.data_point);
    case 4: return copy_table<int>(list, t.data_normal);
    case 5: return copy_table<int>(list, t.data_param);
    case 6: return copy_table<double>(list, t.point_vec);
    case 7: return copy_table<double>(list, t.normal_vec);
    case 8: return copy_table<double>(list, t.param_uv);
    case 9: return copy_table<double>(list, t.param_dp);
    case 10: return copy_table<double>(list, t.param_d2p);
    case 11: return copy_table<int>(list, t.facet_face);
    case 13: return copy_table<int>(list, t.fin_entity);
    case 15: return copy_table<int>(list, t.facet_notes);
    default: return true;  // tables 12 and 14 are always returned empty
    }
}

// The entries of a list as a workspace array (null when empty); the list
// is freed. False, with no entries, when the list cannot be copied into one
// block (too long, or a damaged length): the call then fails as out of
// memory.
template <class Entry>
bool take_list(LIST_s*& list, Entry** entries, int* n_entries)
{
    *entries = nullptr;
    *n_entries = 0;
    if (list == nullptr) return true;
    const int n = list->list_length;
    auto* copy = n != 0 ? static_cast<Entry*>(LIS_list_to_workspace(list)) : nullptr;
    LIS_free(list);
    list = nullptr;
    if (n != 0 && copy == nullptr) return defer_memory_full();
    *entries = copy;
    *n_entries = n;
    return true;
}

// The point a chain of the map ends at.
int merged_point(const int* map, int point)
{
    while (map[point] >= 0) point = map[point];
    return point;
}

// ---------------------------------------------------------------------------
// The spatial hash of one body's surviving candidates. Cells are cubes of
// four times the tolerance. Along one axis, a position u = x / size (as
// rounded) has every position within the tolerance of it within a quarter
// cell, plus the rounding of the two divisions: while |u| < 2^49 that is
// less than half a cell, so the other position lies in u's cell or in the
// neighbour on the side of u's nearer cell face. Farther out the three
// cells around u are searched (there, doubles within the tolerance are
// equal or nearly so). The candidates of a cell are chained in order.
// ---------------------------------------------------------------------------

struct cell_slot {
    double cell[3];
    int first;    // first survivor of the cell, -1 for an empty slot
    int last;
};

struct survivor_grid {
    cell_slot* slots = nullptr;
    int mask = 0;            // slots - 1, a power of two less one
    int cells = 0;           // slots in use, at most half of them
    int* next = nullptr;     // next survivor of the same cell, by candidate
    double size = 0.0;       // four times the tolerance

    // Slots for `capacity` (a power of two) cells, all empty.
    void allocate(long long capacity)
    {
        slots = static_cast<cell_slot*>(temporary(capacity * static_cast<long long>(sizeof(cell_slot))));
        mask = static_cast<int>(capacity - 1);
        for (long long i = 0; i < capacity; ++i) slots[i].first = -1;
    }

    // Twice the slots, the cells moved over; the table grows with the
    // survivors rather than the candidates, which keeps it small where most
    // points merge.
    void grow()
    {
        cell_slot* old = slots;
        const long long old_capacity = static_cast<long long>(mask) + 1;
        allocate(2 * old_capacity);
        for (long long i = 0; i < old_capacity; ++i) {
            if (old[i].first >= 0) find(old[i].cell) = old[i];
        }
        DS_free(old);
    }

    static std::uint64_t bits(double value)
    {
        std::uint64_t b;
        value += 0.0;  // -0 and +0 are one cell
        std::memcpy(&b, &value, sizeof b);
        return b;
    }

    // Every bit of the input moves every bit of the result: cell numbers
    // are small whole numbers, whose doubles differ only in their high bits.
    static std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    static std::uint64_t hash(const double cell[3])
    {
        return mix(mix(mix(bits(cell[0])) ^ bits(cell[1])) ^ bits(cell[2]));
    }

    int home(const double cell[3]) const
    {
        return static_cast<int>(hash(cell) & static_cast<std::uint64_t>(mask));
    }

    // A bit per filter position, set for every cell holding survivors at
    // the position its hash's high half picks. Most cells looked at hold
    // none, and the filter, a sixteenth of a slot per candidate, answers
    // that from the caches where the slots would be read from memory.
    std::uint64_t* occupied = nullptr;
    std::uint64_t filter_mask = 0;  // filter positions - 1, a power of two less one

    void allocate_filter(int candidates)
    {
        long long positions = 64;
        while (positions < 16LL * candidates) positions *= 2;
        occupied = static_cast<std::uint64_t*>(temporary(positions / 8));  // zeroed
        filter_mask = static_cast<std::uint64_t>(positions - 1);
    }

    // Whether a cell may hold survivors (false: it holds none).
    bool may_hold(const double cell[3]) const
    {
        const std::uint64_t at = (hash(cell) >> 32) & filter_mask;
        return (occupied[at >> 6] >> (at & 63) & 1) != 0;
    }

    void mark_held(const double cell[3])
    {
        const std::uint64_t at = (hash(cell) >> 32) & filter_mask;
        occupied[at >> 6] |= std::uint64_t{1} << (at & 63);
    }

    // The slot of the cell, or the empty slot where it would go.
    cell_slot& find(const double cell[3]) const
    {
        for (int i = home(cell);; i = (i + 1) & mask) {
            cell_slot& slot = slots[i];
            if (slot.first < 0) return slot;
            if (slot.cell[0] == cell[0] && slot.cell[1] == cell[1] && slot.cell[2] == cell[2]) {
                return slot;
            }
        }
    }

    void cell_of(const double position[3], double cell[3]) const
    {
        for (int axis = 0; axis < 3; ++axis) cell[axis] = std::floor(position[axis] / size);
    }

    // The cells along one axis that may hold a position within the
    // tolerance of `x`: 1 to 3 of them, written to `cells`. A position
    // within the tolerance lies within a quarter cell of u = x / size, give
    // or take the rounding of the two divisions (below |u| 2^-52 + 2^-53
    // cells), so one farther than that from both faces of its cell has
    // every such position in the cell itself.
    int near_cells(double x, double cells[3]) const
    {
        constexpr double exact_range = 562949953421312.0;  // 2^49
        const double u = x / size;
        const double c = std::floor(u);
        if (!(std::fabs(u) < exact_range)) {
            cells[0] = c - 1;
            cells[1] = c;
            cells[2] = c + 1;
            return 3;
        }
        cells[0] = c;
        const double inside = u - c;  // exact here
        const double reach = 0.25 + 1.0e-9 + std::fabs(u) * 1.0e-15;
        if (inside >= reach && inside <= 1.0 - reach) return 1;
        cells[1] = inside < 0.5 ? c - 1 : c + 1;
        return 2;
    }

    void add(int candidate, const double position[3])
    {
        double cell[3];
        cell_of(position, cell);
        cell_slot* slot_found = &find(cell);
        if (slot_found->first < 0 && 2 * (cells + 1) > mask + 1) {
            grow();
            slot_found = &find(cell);
        }
        cell_slot& slot = *slot_found;
        next[candidate] = -1;
        if (slot.first < 0) {
            ++cells;
            std::memcpy(slot.cell, cell, sizeof cell);
            slot.first = candidate;
            mark_held(cell);
        } else {
            next[slot.last] = candidate;
        }
        slot.last = candidate;
    }
};

// Merges the candidates [first, end) of one body.
void merge_body(const FCT_merge_candidate* candidates, int first, int end, int* map, double scale,
                double tolerance, int thread)
{
    const int n = end - first;
    if (n <= 0) return;
    survivor_grid grid;
    grid.size = 4.0 * tolerance;
    grid.allocate(64);
    grid.allocate_filter(n);
    grid.next = static_cast<int*>(temporary(4LL * n));
    auto* keys = static_cast<long long*>(temporary(8LL * n));

    for (int j = 0; j < n; ++j) {
        const FCT_merge_candidate& candidate = candidates[first + j];
        if (map[candidate.point] >= 0) {
            ERR_interrupt_check(thread);
            continue;
        }
        const double* position = candidate.position;
        keys[j] = GMU__facet_point_key(position, scale);

        double xs[3], ys[3], zs[3];
        const int nx = grid.near_cells(position[0], xs);
        const int ny = grid.near_cells(position[1], ys);
        const int nz = grid.near_cells(position[2], zs);
        int earliest = -1;
        for (int ix = 0; ix < nx; ++ix) {
            for (int iy = 0; iy < ny; ++iy) {
                for (int iz = 0; iz < nz; ++iz) {
                    const double near[3] = {xs[ix], ys[iy], zs[iz]};
                    if (!grid.may_hold(near)) continue;
                    const cell_slot& slot = grid.find(near);
                    for (int s = slot.first; s >= 0; s = grid.next[s]) {
                        if (earliest >= 0 && s >= earliest) break;  // chains ascend
                        const long long difference = keys[s] - keys[j];
                        if (difference > 1 || difference < -1) continue;
                        if (GMU__facet_points_coincide(candidates[first + s].position, position,
                                                       tolerance)) {
                            earliest = s;
                            break;
                        }
                    }
                }
            }
        }
        if (earliest >= 0) {
            map[candidate.point] = candidates[first + earliest].point;
        } else {
            grid.add(j, position);
        }
        ERR_interrupt_check(thread);
    }

    DS_free(keys);
    DS_free(grid.next);
    DS_free(grid.slots);
    DS_free(grid.occupied);
}

// Step of merging: every point of `data_point` and of the open-fin triples
// replaced by the end of its chain.
void renumber_points(const int* map, GM_facet_tables& tables)
{
    for (int i = 0; i < tables.data_point.length; ++i) {
        int& point = tables.data_point.array[i];
        if (map[point] >= 0) point = merged_point(map, point);
    }
    for (int k = 0; k < state.n_triples; ++k) {
        int* triple = state.triples + 3 * k;
        const int first = merged_point(map, triple[1]);
        const int second = merged_point(map, triple[2]);
        const bool changed = first != triple[1] || second != triple[2];
        triple[1] = first;
        triple[2] = second;
        if (changed && second < first) {
            triple[1] = second;
            triple[2] = first;
        }
    }
}

bool merge_points(FCT_work_lists& work, GM_facet_tables& tables)
{
    int n_candidates = 0;
    FCT_merge_candidate* candidates = nullptr;
    if (!take_list(work.merge_candidates, &candidates, &n_candidates)) return false;
    int n_marks = 0;
    int* marks = nullptr;
    if (!take_list(work.body_marks, &marks, &n_marks)) {
        if (candidates != nullptr) DS_free(candidates);
        return false;
    }

    if (n_candidates > 0 && tables.point_vec.length > 0) {
        const int n_points = tables.point_vec.length;
        auto* map = static_cast<int*>(temporary(4LL * n_points));
        for (int p = 0; p < n_points; ++p) map[p] = -1;
        for (int k = 0; k < state.n_identities; ++k) {
            const int a = state.identities[2 * k];
            const int b = state.identities[2 * k + 1];
            if (a != b) map[a] = b;
        }
        if (state.identities != nullptr) DS_free(state.identities);
        state.identities = nullptr;
        state.n_identities = 0;

        GMU__merge_facet_points(candidates, n_candidates, marks, n_marks, map);
        renumber_points(map, tables);
        DS_free(map);
    }
    if (marks != nullptr) DS_free(marks);
    if (candidates != nullptr) DS_free(candidates);
    return true;
}

void match_open_fins(bool general, GM_facet_tables& tables)
{
    if (tables.fin_fin.array == nullptr || state.n_triples == 0) return;
    int cursor = -1;
    const int thread = calling_thread();
    for (int fin = 0; fin < tables.fin_fin.length; ++fin) {
        if (tables.fin_fin.array[fin] != -2) continue;
        ERR_interrupt_check(thread);
        tables.fin_fin.array[fin] = GMU__merge_facet_fins(fin, general, &cursor);
    }
}

void free_state_arrays()
{
    if (state.triples != nullptr) DS_free(state.triples);
    if (state.identities != nullptr) DS_free(state.identities);
    state.triples = nullptr;
    state.identities = nullptr;
    state.n_triples = 0;
    state.n_identities = 0;
}

}  // namespace

void GMU__reset_facet_tables_state()
{
    // Arrays of an earlier call went with its temporary memory.
    state = tables_state{};
}

double GMU__facet_key_scale()
{
    return 2147483646.0 / (RES_size() * 3.0) - 1.0;
}

long long GMU__facet_point_key(const double position[3], double scale)
{
    const double key = std::trunc(std::fabs(position[0] + position[1] + position[2]) * scale);
    // Beyond the modelling size (or not a number) every key is the largest.
    if (!(key < 9.0e18)) return LLONG_MAX;
    return static_cast<long long>(key);
}

bool GMU__facet_points_coincide(const double a[3], const double b[3], double tolerance)
{
    double d[3];
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = b[axis] - a[axis];
        if (std::fabs(d[axis]) > tolerance) return false;
    }
    // Differences this small count as 0, so that their squares cannot
    // underflow.
    for (double& component : d) {
        if (std::fabs(component) < RES_small) component = 0.0;
    }
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= tolerance * tolerance;
}

void GMU__merge_facet_points(const FCT_merge_candidate* candidates, int n_candidates,
                             const int* body_marks, int n_marks, int* map)
{
    const double scale = GMU__facet_key_scale();
    const double tolerance = RES_linear();
    const int thread = calling_thread();
    if (n_marks <= 1) {
        merge_body(candidates, 0, n_candidates, map, scale, tolerance, thread);
        return;
    }
    int first = 0;
    for (int k = 0; k < n_marks; ++k) {
        int end = body_marks[k];
        if (end > n_candidates) end = n_candidates;
        if (end < first) end = first;
        merge_body(candidates, first, end, map, scale, tolerance, thread);
        first = end;
    }
    // Candidates past the last mark form one more body.
    merge_body(candidates, first, n_candidates, map, scale, tolerance, thread);
}

int GMU__merge_facet_fins(int fin, bool general, int* cursor)
{
    int* triples = state.triples;
    int found = -1;
    for (int k = *cursor + 1; k < state.n_triples; ++k) {
        if (triples[3 * k] == fin) {
            found = k;
            break;
        }
    }
    if (found < 0) return -1;
    *cursor = found;
    int* own = triples + 3 * found;
    if (own[1] == -1) return own[2];  // paired from the other side already

    const int first = own[1];
    const int second = own[2];
    int matches = 0;
    int partner = -1;
    int last_match = found;
    for (int k = found + 1; k < state.n_triples; ++k) {
        const int* triple = triples + 3 * k;
        if (triple[1] != first || triple[2] != second) continue;
        ++matches;
        partner = triple[0];
        last_match = k;
        if (!general) break;
    }
    // More than two fins along one edge: they all meet a pseudo fin.
    if (matches > 1) partner = state.n_fins + ++state.pseudo_fins;

    own[1] = -1;
    own[2] = partner;
    for (int k = found + 1; k <= last_match; ++k) {
        int* triple = triples + 3 * k;
        if (triple[1] != first || triple[2] != second) continue;
        triple[1] = -1;
        triple[2] = matches > 1 ? partner : fin;
    }
    return partner;
}

bool GMU__facet_tables_from_lists(FCT_work_lists& work, bool general, GM_facet_tables* tables)
{
    *tables = GM_facet_tables{};
    tables->n_facets = work.n_facets;
    tables->n_fins = work.n_fins;
    tables->n_data = work.n_data;
    state.n_fins = work.n_fins;
    state.n_data = work.n_data;

    // The arrays made before a failure go with the failing call.
    const auto fail = [&] {
        free_state_arrays();
        GM_facet_tables counts_only;
        counts_only.n_facets = tables->n_facets;
        counts_only.n_fins = tables->n_fins;
        counts_only.n_data = tables->n_data;
        *tables = counts_only;
        return false;
    };
    for (int index = 0; index < FCT_n_tables; ++index) {
        LIST_s*& list = work.tables[index];
        if (list == nullptr) continue;
        if (list->list_length > 0 && !copy_table_of_index(index, list, *tables)) return fail();
        LIS_free(list);
        list = nullptr;
    }

    if (!take_list(work.open_fins, &state.triples, &state.n_triples)) return fail();
    state.n_triples /= 3;
    if (!take_list(work.point_identities, &state.identities, &state.n_identities)) return fail();
    state.n_identities /= 2;

    if (!merge_points(work, *tables)) return fail();
    match_open_fins(general, *tables);
    free_state_arrays();
    return true;
}

bool GMU__facet_tables_return(bool general, GM_facet_tables* tables)
{
    return GMU__facet_tables_from_lists(*FCT_ask_output_tables(), general, tables);
}
