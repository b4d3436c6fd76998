// Relative enquiries on bounded curves: the middle of a piece (preferring
// a B-curve knot or a marched chart point near the parametric middle),
// whether a point lies outside a piece, and the order of points along a
// curve or a piece of it.
//
// A bounded curve is a start and an end cvec on one curve; its parameter
// interval comes from `QCU_parameterise_b_curve`, which widens it across
// the join of periodic and closed curves. Chart indices of a closed chart
// are wrapped by the chart count before any hvec is read.
#include "kernel/geometry/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_MID_CVEC";

int type_of(const node* n) { return DS_node_type(n); }

// The sense is looked up by field name, so one routine serves every curve type; a type without
// such a field counts as running forward.
char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// Components smaller than RES_small are set to zero before squaring, so they add nothing to the
// distance. A distance equal to the tolerance still coincides.
bool coincide(vector a, vector b, double tolerance)
{
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= tolerance * tolerance;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// Moves mid to a nearby knot of the B-curve (modes 1 and 2).
double knot_middle(const B_CURVE_s* b, double mid, double low, double high, int mode)
{
    if (b == nullptr || b->nurbs == nullptr || b->nurbs->knots == nullptr) return mid;
    const double A = RES_angular();
    const double* knots = b->nurbs->knots->knots;
    // The smaller of the stated and the stored count bounds the search, so no knot is read beyond
    // the array.
    const int count = std::min<int>(b->nurbs->n_knots, DS_variable_length(b->nurbs->knots));
    if (count < 1) return mid;
    int i = 0;
    const bool on_knot = BGE_locate_knot(&i, knots, count, mid);
    // The code below reads knots[i - 1], so an index of zero must leave here.
    if (i <= 0) return mid;
    const double K = knots[i];
    if (on_knot) {
        if (low < K && K < high && std::fabs(K - low) > A && std::fabs(K - high) > A) return K;
        return mid;
    }
    // With low 0, high 10 and mid 5, mode 1 accepts a knot less than 1.5 away and mode 2 one less
    // than 4.5 away. For neighbouring knots 3 and 8 the nearer is 3, at distance 2: mode 1 keeps 5
    // and mode 2 gives 3.
    const double lim = (high - low) * (mode == 1 ? 0.15 : 0.45);
    const double F = knots[i - 1], H = K;
    // Just the nearer knot is tried, the upper one on a tie; if it fails the tests, the middle
    // stays and the other knot is not considered.
    if (H - mid > mid - F) {
        if (F > low && std::fabs(low - F) > A && std::fabs(mid - F) < lim) return F;
    } else if (H < high && std::fabs(high - H) > A && std::fabs(mid - H) < lim) {
        return H;
    }
    return mid;
}

// Searches for a point at least d from both s and e, trying m and then the middles of the two
// pieces it makes. The ends s and e stay fixed through the recursion while the piece shrinks. The
// first half is searched to full depth before the second, so the result need not be the candidate
// nearest the middle. A starting depth of 3 tests at most 1 + 2 + 4 + 8 = 15 points.
bool mid_cvec_away(cvec* out, cvec* s, cvec* e, const cvec& m, double d, cvec piece_start, cvec piece_end, int depth)
{
    if (depth < 0) return false;
    if (length(m.pvec - s->pvec) >= d && length(m.pvec - e->pvec) >= d) {
        *out = m;
        return true;
    }
    const cvec halves[2][2] = {{piece_start, m}, {m, piece_end}};
    for (const auto& half : halves) {
        cvec a = half[0], b = half[1];
        const interval range = QCU_parameterise_b_curve(&a, &b);
        if (range.low == NULL_DOUBLE) continue;
        cvec middle{};
        if (QCU_cvec_at_parm(&middle, nullptr, 0, (range.low + range.high) * 0.5, a.curve) == 4) continue;
        if (mid_cvec_away(out, s, e, middle, d, a, b, depth - 1)) return true;
    }
    return false;
}

// The chart point of an intersection curve near the middle of [low, high]:
// 1 near the parametric middle, 2 at the middle index, 4 none.
int try_chart_hvec(cvec* out, cvec* start, cvec* end, interval range, int mode)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(start->curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr)
        ERR_report(module_name, file_label, "try_chart_hvec", ERR_severe, 0, "Failed to calculate chart");
    const int n = QCU_chart_count(chart);
    if (n < 1) return 4;
    const double t0 = QCU_chart_index_to_parameter(0, chart);
    const double tn = QCU_chart_index_to_parameter(n - 1, chart);
    double low = range.low, high = range.high;
    double p = NULL_DOUBLE;
    if (QCU_classify_curve(start->curve) == QCU_periodic) {
        p = tn - t0;
    } else {
        // On a curve that is not periodic, an interval reaching beyond the chart is clipped to it,
        // so the middle is taken over the part that has chart points.
        if (low < t0 && t0 < high) low = t0;
        if (low < tn && tn < high) high = tn;
    }
    const double mid = (low + high) / 2;
    double r0 = 0.0, r1 = 0.0;
    const int i0 = QCU_chart_parameter_to_index(&r0, low, chart);
    int i1 = QCU_chart_parameter_to_index(&r1, p != NULL_DOUBLE && high > p ? high - p : high, chart);
    // Indices must rise from start to end, so an end at or before the start is moved on by the
    // chart count. With n = 20, i0 = 17 and i1 = 3, the end becomes 23, the middle index 20, and
    // set_out reads point 0.
    if (p != NULL_DOUBLE && i1 + r1 <= i0 + r0) i1 += n;
    if (i1 <= i0 || mode == 0) return 4;
    const int k = i1 - i0;
    const int im = k > 1 ? i0 + k / 2 : i1;
    hvec* h = GDS_hvecs(chart->hvec);
    const auto set_out = [&](int index) {
        const int wrapped = index % n;
        QCU_set_cvec(out, start->curve, h[wrapped].pvec, QCU_chart_index_to_parameter(wrapped, chart));
    };
    set_out(im);
    // On so short a run the chosen chart point may be an end of the piece, which is no middle; the
    // caller then evaluates one instead.
    if (k <= 2 && (coincide(out->pvec, start->pvec, RES_linear()) || coincide(out->pvec, end->pvec, RES_linear())))
        return 4;
    if (mode == 2 || mode == 3) return 2;
    // The walk below starts at the middle index and heads for the parametric middle, since
    // unevenly spaced chart points can put the two far apart. It accepts the first point within 15
    // per cent of the interval.
    const double lim = (high - low) * 0.15;
    double previous = -1.0;
    int direction = 0;
    int index = im;
    for (int step = 0; step <= 11; ++step) {
        if (index <= i0 || index > i1) return 4;
        const int wrapped = index % n;
        // A wrapped index yields a parameter from the base period, so the target is taken back one
        // period to be comparable.
        const double target = index >= n && p != NULL_DOUBLE ? mid - p : mid;
        const double parameter = QCU_chart_index_to_parameter(wrapped, chart);
        const double delta = std::fabs(target - parameter);
        if (delta < lim) {
            set_out(index);
            return 1;
        }
        // The direction is fixed by the first point, so a growing distance means the target has
        // been passed and no later point will do.
        if (previous >= 0.0 && delta > previous) return 4;
        previous = delta;
        if (direction == 0) direction = parameter < target ? 1 : -1;
        index += direction;
    }
    return 4;
}

}  // namespace

// Returns 4 on failure. Otherwise the answer is 1 or 2 when a chart point was taken, and the given
// mode when the point was evaluated by parameter, whether or not a knot moved the middle.
int QCU_mid_cvec(cvec* out, cvec* start, cvec* end, int mode)
{
    if (start->curve == nullptr || end->curve == nullptr) {
        ERR_report(module_name, file_label, "QCU_mid_cvec", ERR_mild_internal, 0, "cvecs have no curve");
        return 4;
    }
    node* curve = start->curve;
    (void)QCU_classify_curve(curve);
    const interval range = QCU_parameterise_b_curve(start, end);
    if (range.low == NULL_DOUBLE) return 4;
    double mid = (range.low + range.high) * 0.5;
    int result = 4;
    bool evaluated = false;
    if (type_of(curve) == INTERSECTION_nt) {
        result = try_chart_hvec(out, start, end, range, mode);
        evaluated = result != 4;
    }
    // A failed chart search may have left a point in out; the evaluation here replaces it.
    if (!evaluated) {
        if (mode == 1 || mode == 2) {
            const B_CURVE_s* b = nullptr;
            if (type_of(curve) == B_CURVE_nt) b = reinterpret_cast<B_CURVE_s*>(curve);
            else if (type_of(curve) == SP_CURVE_nt) b = reinterpret_cast<SP_CURVE_s*>(curve)->b_curve;
            mid = knot_middle(b, mid, range.low, range.high, mode);
        }
        if (QCU_cvec_at_parm(out, nullptr, 0, mid, curve) == 4) return 4;
        result = mode;
    }
    if (mode == 3 && result != 4) {
        cvec found{};
        // Twice the linear precision keeps the result from coinciding with either end. The search
        // writes to a separate cvec because it reads the present middle from out.
        if (!mid_cvec_away(&found, start, end, *out, 2.0 * RES_linear(), *start, *end, 3)) return 4;
        *out = found;
    }
    return result;
}

// Returns 0 for a point within the piece or at an end, and 1 outside. Ends that coincide leave
// nothing outside, so every point then gives 0.
int QCU_cvec_outside_bcurve(cvec* m, cvec* start, cvec* end)
{
    const double L = RES_linear();
    if (coincide(start->pvec, end->pvec, L) || coincide(m->pvec, start->pvec, L) || coincide(m->pvec, end->pvec, L))
        return 0;
    const interval range = QCU_parameterise_b_curve(start, end);
    QCU_parameterise_cvec(m, 1);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, m->curve);
    // A period of zero makes the shifts below harmless on other curves. With an interval of 5 to 7
    // and a period of 6.28, a point at 0.5 moves to 6.78 and counts as inside.
    const double period = space.start == 0 ? space.range.high - space.range.low : 0.0;
    double t = m->t;
    if (t < range.low) t += period;
    else if (t > range.high) t -= period;
    return range.low < t && t < range.high ? 0 : 1;
}

namespace {

// A Shell sort that permutes the indices and leaves the cvecs in place; for ten entries the gaps
// are 5, 2 and 1. Parameters must be set beforehand.
void sort_cvecs(int* index, int count, cvec* const* cvecs, bool forward)
{
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0; j -= gap) {
                const double a = cvecs[index[j]]->t, b = cvecs[index[j + gap]]->t;
                // Parameters this close count as equal and are not swapped.
                if (std::fabs(a - b) <= RES_relative) break;
                const bool out_of_order = forward ? a > b : a < b;
                if (!out_of_order) break;
                std::swap(index[j], index[j + gap]);
            }
}

bool any_null(cvec* const* cvecs, int count, const char* routine)
{
    for (int i = 0; i < count; ++i)
        if (cvecs[i] == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "Null cvec passed in");
            return true;
        }
    return false;
}

}  // namespace

// On return order[i] is the index of the cvec in place i: parameters 3, 1, 2 give 1, 2, 0 on a
// forward curve and 0, 2, 1 on a reversed one. The first cvec's curve decides the sense, so all
// must lie on one curve.
int QCU_cvecs_order(int* order, cvec** cvecs, int count)
{
    if (any_null(cvecs, count, "QCU_cvecs_order")) return 1;
    for (int i = 0; i < count; ++i) {
        QCU_parameterise_cvec(cvecs[i], 1);
        order[i] = i;
    }
    if (count > 0) sort_cvecs(order, count, cvecs, sense_of(cvecs[0]->curve) == '+');
    return 0;
}

// Drops the cvecs outside the piece, sorts the rest by parameter and rotates the result to begin
// at the start. Just the first out_count places of order are filled.
int QCU_cvecs_order_on_b_curve(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count)
{
    if (any_null(cvecs, count, "QCU_cvecs_order_on_b_curve")) return 1;
    *out_count = count;
    const double L = RES_linear();
    QCU_parameterise_cvec(start, 1);
    QCU_parameterise_cvec(end, 1);
    node* curve = start->curve;
    const bool forward = sense_of(curve) == '+';
    const int c = QCU_classify_curve(curve);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    bool wrap = false;
    cvec j0{}, j1{};
    if (c == QCU_closed) {
        (void)CNS_bound_whole_curve(&j0, &j1, curve);
        const bool end_on_j1 = coincide(end->pvec, j1.pvec, L);
        const bool start_on_j0 = coincide(start->pvec, j0.pvec, L);
        // The join of a closed curve is one point with two parameters. This is true when the piece
        // touches the join at its high-parameter side alone.
        wrap = forward ? end_on_j1 && !start_on_j0 : !end_on_j1 && start_on_j0;
    }
    // Up to 40 entries live in place; more come from temporary memory.
    constexpr int in_place = 40;
    int local_order[in_place];
    double local_saved[in_place];
    DS_block_scope big_order, big_saved;
    int* sorted = local_order;
    double* saved = local_saved;
    if (count > in_place) {
        sorted = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * count, 2, nullptr));
        big_order.reset(sorted);
        saved = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * count, 2, nullptr));
        big_saved.reset(saved);
    }
    int m = 0;
    for (int i = 0; i < count; ++i) {
        cvec* x = cvecs[i];
        saved[i] = NULL_DOUBLE;
        if (QCU_cvec_outside_bcurve(x, start, end) == 1) {
            --*out_count;
            continue;
        }
        QCU_parameterise_cvec(x, 1);
        // On a range of 0 to 10 with a piece from 6 to 10, a cvec at the join may carry parameter
        // 0. It is sorted as 10, so that it follows one at 8.
        if (wrap && coincide(x->pvec, j1.pvec, L) && space.range.high - x->t > RES_angular()) {
            saved[i] = x->t;
            x->t = space.range.high;
        }
        sorted[m++] = i;
    }
    sort_cvecs(sorted, m, cvecs, forward);
    // The raised parameters served the sort alone, so the caller's cvecs get their own back.
    for (int i = 0; i < count; ++i)
        if (saved[i] != NULL_DOUBLE) cvecs[i]->t = saved[i];
    int s = 0;
    bool decided = false;
    if (m > 0 && coincide(cvecs[sorted[0]]->pvec, start->pvec, L)) {
        decided = true;
        if (c != QCU_closed) {
            // On a curve that is not closed, cvecs at the start may also sit at the tail of the
            // sorted list, just before the seam. Walking back over that run puts them first.
            for (int k = m - 1; k >= 0; --k) {
                if (!coincide(cvecs[sorted[k]]->pvec, start->pvec, L)) break;
                s = k;
            }
        }
    }
    if (!decided && m > 1 && c != QCU_closed) {
        for (int k = 1; k < m; ++k)
            if (coincide(cvecs[sorted[k]]->pvec, start->pvec, L)) {
                s = k;
                decided = true;
                break;
            }
    }
    // With no cvec at the start, the first one beyond it leads. For a start at 5 on a period of
    // 6.28, parameters 1, 2, 6 come out as 6, 1, 2. If none lies beyond, the sorted order stands.
    if (!decided) {
        s = 0;
        for (int k = 0; k < m; ++k) {
            const double t = cvecs[sorted[k]]->t;
            if (forward ? t > start->t : !(t > start->t)) {
                s = k;
                break;
            }
        }
    }
    for (int k = 0; k < m; ++k) order[k] = sorted[(s + k) % m];
    return 0;
}
