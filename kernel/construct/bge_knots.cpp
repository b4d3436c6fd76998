// The knot-vector work record: distinct knots with multiplicities, a degree
// and an end code, as the clipping intersectors keep them while they cut,
// join, clamp and sample B-splines.
//
// Invariants: `knots` and `mults` view the same index range of their stores;
// the values in view strictly increase; a cut or a clamp moves the view and
// rewrites the knot at the cut, never the rest; only `BGE_knots_init`,
// `_from_full`, `_copy`, `_product`, `_split` (its out record) and `_join`
// take stores, all as workspace blocks of the current temporary frame.
// A join builds its result before it empties its inputs, so its result may
// be one of them.
#include "kernel/construct/bge.h"

#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int current_frame = 2;

// At least one entry is requested even for n = 0, so an empty record still gets a block of its own
// for BGE_knots_free to release.
double* new_knot_store(int n)
{
    return static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * std::max(n, 1), current_frame, nullptr));
}

BGE_mult* new_mult_store(int n)
{
    return static_cast<BGE_mult*>(DS_alloc(static_cast<int>(sizeof(BGE_mult)) * std::max(n, 1), current_frame,
                                           nullptr));
}

// Fresh stores of n entries, viewed whole.
void take_stores(BGE_knots* r, int n)
{
    // Whatever stores r held before are overwritten here, not freed; a caller that reuses a record
    // must release them first or keep its own copy of the pointers.
    r->knot_store = new_knot_store(n);
    r->mult_store = new_mult_store(n);
    r->knots = r->knot_store;
    r->mults = r->mult_store;
    r->n_knots = n;
}

int end_code_of(bool periodic) { return periodic ? BGE_end_periodic : BGE_end_open; }

// Counts knots with their multiplicities, over the view only: multiplicities 4, 2, 4 give 10, the
// length of the written-out knot vector.
int mult_sum(const BGE_knots* r)
{
    int sum = 0;
    for (int i = 0; i < r->n_knots; ++i) sum += r->mults[i];
    return sum;
}

}  // namespace

void BGE_knots_init(BGE_knots* r, int degree, int count, const double* knots, const BGE_mult* mults,
                    bool periodic)
{
    take_stores(r, count);
    if (count > 0) {
        std::memcpy(r->knots, knots, sizeof(double) * count);
        std::memcpy(r->mults, mults, sizeof(BGE_mult) * count);
    }
    r->degree = static_cast<BGE_mult>(degree);
    r->start_code = r->end_code = end_code_of(periodic);
}

void BGE_knots_from_full(BGE_knots* r, int degree, int n, const double* full, bool periodic)
{
    // Sized for the worst case of n distinct values; n_knots is cut down to the true count after
    // the walk.
    take_stores(r, n);
    int count = 0;
    if (n > 0) {
        r->knots[0] = full[0];
        r->mults[0] = 1;
        count = 1;
        for (int i = 1; i < n; ++i) {
            // The comparison is with the first value of the run, not with the preceding entry, so
            // a chain of tiny steps cannot drift into one knot. For 0 0 0 0 1 1 2 2 2 2 the result
            // is knots 0, 1, 2 with multiplicities 4, 2, 4.
            if (RES_equal_relative(full[i], r->knots[count - 1])) {
                ++r->mults[count - 1];
            } else {
                r->knots[count] = full[i];
                r->mults[count] = 1;
                ++count;
            }
        }
    }
    r->n_knots = count;
    r->degree = static_cast<BGE_mult>(degree);
    r->start_code = r->end_code = end_code_of(periodic);
}

void BGE_knots_copy(BGE_knots* to, const BGE_knots* from)
{
    const BGE_knots source = *from;  // `to` may be `from`
    // The periodic flag passed here does not matter, since both end codes are overwritten just
    // below.
    BGE_knots_init(to, source.degree, source.n_knots, source.knots, source.mults, false);
    to->start_code = source.start_code;
    to->end_code = source.end_code;
}

// Raising each multiplicity by the old degree while doubling the degree keeps the continuity at
// every knot, as the product of two functions on these knots needs. A cubic double knot
// (continuity 3 - 2 = 1) becomes a knot of multiplicity 5 at degree 6 (6 - 5 = 1), and an end of 4
// becomes 7.
void BGE_knots_product(BGE_knots* to, const BGE_knots* from)
{
    const BGE_knots source = *from;
    BGE_knots_copy(to, &source);
    for (int i = 0; i < to->n_knots; ++i) to->mults[i] = static_cast<BGE_mult>(to->mults[i] + source.degree);
    to->degree = static_cast<BGE_mult>(2 * source.degree);
}

// Releases the stores, never the views, because a split or clamp may have moved `knots` and
// `mults` into the middle of their blocks. The pointers are left as they were, so the record must
// not be freed again.
void BGE_knots_free(BGE_knots* r)
{
    if (r->knot_store != nullptr) DS_free(r->knot_store);
    if (r->mult_store != nullptr) DS_free(r->mult_store);
}

// For a cubic with multiplicities 4, 2, 4 this is 10 - 3 - 1 = 6.
int BGE_knots_vertex_count(const BGE_knots* r) { return mult_sum(r) - r->degree - 1; }

// Entry k is the mean of the d written-out knots k + 1 to k + d, found by walking the
// multiplicities without expanding them. Cubic knots 0, 1, 2 with multiplicities 4, 2, 4 give 0,
// 1/3, 2/3, 4/3, 5/3, 2. Keep max within BGE_knots_vertex_count: past it the window runs out of
// knots. The result is the copy number reached within the last knot visited.
int BGE_knots_greville(double* out, const BGE_knots* r, int max)
{
    const int d = r->degree;
    int j = 0;  // distinct knot of the walk
    int i = 0;  // copy of that knot
    for (int k = 0; k < max; ++k) {
        // Step to expanded position k + 1.
        if (++i >= r->mults[j]) {
            i = 0;
            ++j;
        }
        if (j >= r->n_knots) break;
        const int left = r->mults[j] - i;
        // With d copies left the mean is the knot itself, taken directly so that no rounding
        // enters.
        if (left >= d) {
            out[k] = r->knots[j];
            continue;
        }
        double sum = left * r->knots[j];
        int summed = left;
        for (int jj = j + 1; summed < d && jj < r->n_knots; ++jj) {
            const int take = std::min<int>(r->mults[jj], d - summed);
            sum += take * r->knots[jj];
            summed += take;
        }
        out[k] = sum / d;
    }
    return i;
}

// With a new value x, index names the knot next to x on the side that goes to `out`: the last one
// below x when `after` is false, the first one above it when true. For knots 0, 1, 2, 3 and x =
// 1.5, index 1 gives out = 0, 1, 1.5 and in = 1.5, 2, 3. With a null x the cut is at knot index
// itself. Both sides end with multiplicity degree + 1 at the cut.
void BGE_knots_split(BGE_knots* out, BGE_knots* in, double x, int index, bool after)
{
    const bool new_value = x != NULL_DOUBLE;
    const BGE_mult cut_mult = static_cast<BGE_mult>(in->degree + 1);
    BGE_knots part{};
    part.degree = in->degree;
    if (!after) {
        const int n = index + 1;
        take_stores(&part, n + (new_value ? 1 : 0));
        std::memcpy(part.knots, in->knots, sizeof(double) * n);
        std::memcpy(part.mults, in->mults, sizeof(BGE_mult) * n);
        if (new_value) {
            part.knots[n] = x;
            part.mults[n] = cut_mult;
        } else {
            part.mults[n - 1] = cut_mult;
        }
        part.start_code = in->start_code;
        part.end_code = BGE_end_split;
        // `in` keeps its stores, and the slot of knot index is reused for the cut. The copies into
        // `part` must therefore come first, or that knot would be lost to it.
        in->knots += index;
        in->mults += index;
        in->n_knots -= index;
        if (new_value) in->knots[0] = x;
        in->mults[0] = cut_mult;
        in->start_code = BGE_end_split;
    } else {
        const int n = in->n_knots - index;
        const int offset = new_value ? 1 : 0;
        take_stores(&part, n + offset);
        std::memcpy(part.knots + offset, in->knots + index, sizeof(double) * n);
        std::memcpy(part.mults + offset, in->mults + index, sizeof(BGE_mult) * n);
        if (new_value) part.knots[0] = x;
        part.mults[0] = cut_mult;
        part.start_code = BGE_end_split;
        part.end_code = in->end_code;
        in->n_knots = index + 1;
        if (new_value) in->knots[index] = x;
        in->mults[index] = cut_mult;
        in->end_code = BGE_end_split;
    }
    *out = part;
}

// The start knot of b is dropped without being compared with the end knot of a, so the caller must
// have made them agree, for example with BGE_knots_shift. The degree is taken from a.
double* BGE_knots_join(BGE_knots* out, BGE_knots* a, BGE_knots* b)
{
    BGE_knots joined{};
    const int n = a->n_knots + b->n_knots - 1;
    take_stores(&joined, n);
    std::memcpy(joined.knots, a->knots, sizeof(double) * a->n_knots);
    std::memcpy(joined.mults, a->mults, sizeof(BGE_mult) * a->n_knots);
    // One copy fewer at the joint lets the two parts share a vertex: cubics with multiplicities 4,
    // 4 and 4, 4 join to 4, 3, 4, which has 7 vertices, 4 + 4 - 1.
    joined.mults[a->n_knots - 1] = static_cast<BGE_mult>(joined.mults[a->n_knots - 1] - 1);
    std::memcpy(joined.knots + a->n_knots, b->knots + 1, sizeof(double) * (b->n_knots - 1));
    std::memcpy(joined.mults + a->n_knots, b->mults + 1, sizeof(BGE_mult) * (b->n_knots - 1));
    joined.degree = a->degree;
    joined.start_code = a->start_code;
    joined.end_code = b->end_code;
    for (BGE_knots* input : {a, b}) {
        if (input->knot_store == nullptr && input->mult_store == nullptr) continue;  // b may be a
        BGE_knots_free(input);
        *input = BGE_knots{nullptr, nullptr, NULL_INT, NULL_INT, nullptr, nullptr, BGE_end_emptied, BGE_end_emptied};
    }
    *out = joined;
    return out->knots;
}

// Follows the index convention of BGE_knots_split but discards the other side. Nothing is
// allocated or freed; the dropped entries stay in the store, outside the view.
BGE_knots* BGE_knots_clamp_at(BGE_knots* r, double x, int index, bool keep_before)
{
    if (x != NULL_DOUBLE) r->knots[index] = x;
    r->mults[index] = static_cast<BGE_mult>(r->degree + 1);
    if (keep_before) {
        r->n_knots = index + 1;
        r->end_code = BGE_end_clamped;
    } else {
        r->knots += index;
        r->mults += index;
        r->n_knots -= index;
        r->start_code = BGE_end_clamped;
    }
    return r;
}

void BGE_knots_shift(BGE_knots* r, double delta)
{
    for (int i = 0; i < r->n_knots; ++i) r->knots[i] += delta;
}

namespace {

// Writes at most n entries and stops early at either end of the view, leaving the rest of `out`
// untouched. The result is how many copies of the current knot were written, 0 if the last one was
// used up: multiplicities 4, 2, 4 from index 0 with n = 5 answer 1.
int expand_walk(double* out, const BGE_knots* r, int index, int n, int step)
{
    int j = index;
    int copies = 0;
    for (int k = 0; k < n; ++k) {
        if (j < 0 || j >= r->n_knots) break;
        out[k] = r->knots[j];
        if (++copies == r->mults[j]) {
            copies = 0;
            j += step;
        }
    }
    return copies;
}

}  // namespace

int BGE_knots_expand(double* out, const BGE_knots* r, int index, int n) { return expand_walk(out, r, index, n, 1); }

int BGE_knots_expand_reversed(double* out, const BGE_knots* r, int index, int n)
{
    return expand_walk(out, r, index, n, -1);
}

// Bisection that never tests the end knots, so an x outside the range falls in the first or last
// span. For knots 0, 1, 2, 3, x = 1.5 gives 1 (lower) or 2 (upper), while x = 1, on an interior
// knot, gives 1 both ways.
int BGE_knots_locate_span(const BGE_knots* r, bool upper, double x)
{
    int lo = 0;
    int hi = r->n_knots - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const bool below = upper ? r->knots[mid] < x : r->knots[mid] <= x;
        (below ? lo : hi) = mid;
    }
    return upper ? hi : lo;
}

void BGE_knots_trim_cut(int* index, double* parameter, const BGE_knots* r, double x, int upper)
{
    const int i = BGE_knots_locate_span(r, upper != 0, x);
    // Away from the ends the cut moves outward to the existing knot, signalled by a null parameter
    // as split and clamp expect. Near an end it is made at x itself. With six knots 0 to 5 and
    // upper = 0, x = 2.5 cuts at knot 2, but x = 0.5 and x = 4.5 are kept.
    const bool interior = upper == 0 ? (1 <= i && i <= r->n_knots - 3) : (2 <= i && i <= r->n_knots - 2);
    *index = i;
    *parameter = interior ? NULL_DOUBLE : x;
}

void BGE_knots_insertion_index(int* index, double* parameter, const BGE_knots* r, double x, int side)
{
    const int first = BGE_knots_first_index(r);
    const int last = BGE_knots_last_index(r);
    const double tolerance = RES_angular();
    if (x <= r->knots[first] + tolerance || x >= r->knots[last] - tolerance) {
        *index = side == 0 ? first : last;
        *parameter = NULL_DOUBLE;
        return;
    }
    // The bisection compares exactly, so an x just below a knot lands in the span before it;
    // checking the neighbours as well finds that knot and avoids inserting a near duplicate.
    int i = BGE_knots_locate_span(r, side != 0, x);
    for (const int k : {i - 1, i, i + 1})
        if (k >= first && k <= last && std::fabs(r->knots[k] - x) <= tolerance) {
            *index = k;
            *parameter = r->knots[k];
            return;
        }
    *index = i;
    *parameter = x;
}

// Leaves out the end knots made by a clamp or split. At least two knots must remain once any are
// left out: with both ends cut, three knots fail and four give 1 to 2.
bool BGE_knots_inner_range(int* first, int* last, const BGE_knots* r)
{
    const bool cut_start = r->start_code == BGE_end_clamped || r->start_code == BGE_end_split;
    const bool cut_end = r->end_code == BGE_end_clamped || r->end_code == BGE_end_split;
    const int cuts = (cut_start ? 1 : 0) + (cut_end ? 1 : 0);
    if (cuts > 0 && r->n_knots < 2 + cuts) {
        *first = *last = NULL_INT;
        return false;
    }
    *first = cut_start ? 1 : 0;
    *last = cut_end ? r->n_knots - 2 : r->n_knots - 1;
    return true;
}

// Finds the distinct knot holding written-out position `degree`, where the curve's own range
// begins. A cubic end of multiplicity 4 gives index 0, simple knots give index 3.
int BGE_knots_first_index(const BGE_knots* r)
{
    int position = r->degree;
    for (int i = 0; i < r->n_knots; ++i) {
        if (position < r->mults[i]) return i;
        position -= r->mults[i];
    }
    return r->n_knots - 1;
}

int BGE_knots_last_index(const BGE_knots* r)
{
    int position = r->degree;
    for (int i = r->n_knots - 1; i >= 0; --i) {
        if (position < r->mults[i]) return i;
        position -= r->mults[i];
    }
    return 0;
}

// Ten simple cubic knots 0 to 9 give [3, 6].
interval BGE_knots_interval(interval* out, const BGE_knots* r)
{
    *out = {r->knots[BGE_knots_first_index(r)], r->knots[BGE_knots_last_index(r)]};
    return *out;
}

void BGE_knots_breaks(int* out, const BGE_knots* r)
{
    int before = 0;
    for (int i = 0; i < r->n_knots; ++i) {
        // A knot of multiplicity `degree` has a vertex lying on the curve there, and this is its
        // index: with cubic multiplicities 4, 3, 4 the middle knot gets 4 - 1 = 3.
        out[i] = r->mults[i] == r->degree ? before - 1 : NULL_INT;
        before += r->mults[i];
    }
}

// True when each interior knot has multiplicity `degree`, so 4, 3, 4 passes for a cubic and 4, 2,
// 4 does not; a single span passes with nothing to test. A periodic record is tested from the
// first knot of its range up to, but not including, the last.
bool BGE_knots_is_bezier_form(const BGE_knots* r)
{
    int first = 1;
    int last = r->n_knots - 2;
    if (r->start_code == BGE_end_periodic) {
        first = BGE_knots_first_index(r);
        last = BGE_knots_last_index(r) - 1;
    }
    for (int i = first; i <= last; ++i) {
        const bool clamped_end = i == first && r->start_code == BGE_end_periodic && r->mults[i] == r->degree + 1;
        if (r->mults[i] != r->degree && !clamped_end) return false;
    }
    return true;
}
