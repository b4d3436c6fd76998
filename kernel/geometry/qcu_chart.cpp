// Charts of intersection curves: the marched hvecs as a parameterised
// polyline. The curve parameter of each hvec is found lazily from chord
// lengths corrected by the tangents and stored in the hvec; a parameter is
// located by a linear walk; extra hvecs are merged into an extended
// sequence of at most three times the marched count; the curve's interval
// follows from its limits and chart.
//
// Invariants:
//  - a chart hvec's t, once written, is only read back until a caller that
//    changes the chart clears it (`QCU_reset_limit`, chart rebuilds);
//  - every write into a permanent node is preceded by logging it;
//  - `chart_count` comes from files: every routine reads at most as many
//    hvecs as the chart's array holds (the receive refuses a count below 1
//    or above the array), and every chord length and tangent cosine that a
//    scale is divided by is tested first: a short chord, or a tangent that
//    does not point along the chord, leaves the scale unchanged (reported).
#include "kernel/geometry/qcu.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_CHART";

double length(vector v) { return std::sqrt(dot(v, v)); }

bool within_linear(double d) { return std::fabs(d) <= RES_linear(); }

void logged(void* n) { DS_log_if_old(static_cast<node*>(n)); }

hvec* hvecs_of(CHART_s* chart) { return GDS_hvecs(chart->hvec); }

// The marched count as far as the hvec array holds it.
int marched_count(const CHART_s* chart)
{
    // A negative count becomes 0 and one above the array length becomes that length: 12 with room
    // for 10 gives 10. Loops over the hvecs use this value rather than the stored field.
    return std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
}

// The extended count as far as the ordering (or, without extras, the
// marched hvecs) holds it.
int extended_count(const CHART_s* chart)
{
    // Extras and ordering are only used together; if either is absent the marched hvecs are the
    // whole sequence.
    if (chart->extra_hvecs == nullptr || chart->extended_chart_order == nullptr) return marched_count(chart);
    return std::clamp(static_cast<int>(chart->extended_chart_count), 0,
                      DS_variable_length(chart->extended_chart_order));
}

// Shared by the walks in both directions and by the wrapping routine, also when a tangent rather
// than a length rules out the correction. The report names QCU_chart_index_to_parameter whoever
// calls.
void report_short_chord(const hvec* a, const hvec* b)
{
    ERR_report(module_name, file_label, "QCU_chart_index_to_parameter", ERR_mild_internal, 0,
               "Chart chord between $h and $h too short", *a, *b);
}

void null_chart(const CHART_s* chart, const char* routine)
{
    // The callers read the chart straight afterwards, so they depend on this report not returning.
    if (chart == nullptr) ERR_report(module_name, file_label, routine, ERR_exception, 0, "given chart is null");
}

}  // namespace

// Gives the stored count without clamping it to the array; use marched_count before indexing.
int QCU_chart_count(const CHART_s* chart)
{
    null_chart(chart, "QCU_chart_count");
    return chart->chart_count;
}

int QCU_e_chart_count(const CHART_s* chart)
{
    null_chart(chart, "QCU_e_chart_count");
    return chart->extended_chart_count;
}

int QCU__extended_chart_limit(const CHART_s* chart) { return 3 * chart->chart_count; }

// Without recompute the stored error is returned as it is. With it, the largest deviation between
// neighbours is found, but the stored value only ever goes up: 0.5 stays 0.5 when the new largest
// is 0.3, and a rise of no more than RES_linear is ignored too.
double QCU_chart_chordal_error(CHART_s* chart, bool recompute)
{
    if (!recompute) return chart->chordal_error;
    const int n = marched_count(chart);
    hvec* h = hvecs_of(chart);
    double largest = 0.0;
    for (int i = 0; i + 1 < n; ++i) largest = std::max(largest, QCU_hvec_chord_deviation(&h[i], &h[i + 1]));
    if (chart->chordal_error == NULL_DOUBLE || largest - chart->chordal_error > RES_linear()) {
        logged(chart);
        chart->chordal_error = largest;
    }
    return chart->chordal_error;
}

// With extras present the value is worked out on each call and never stored; without them the
// stored error of the marched chart is used.
double QCU_e_chart_chordal_error(CHART_s* chart)
{
    if (chart->extra_hvecs == nullptr) return chart->chordal_error;
    const int m = extended_count(chart);
    double largest = 0.0;
    bool extra = false;
    for (int k = 0; k + 1 < m; ++k)
        largest = std::max(largest, QCU_hvec_chord_deviation(QCU__e_chart_hvec(chart, k, &extra),
                                                            QCU__e_chart_hvec(chart, k + 1, &extra)));
    return largest;
}

// Walks from hvec 0 and adds chord length times scale, storing each parameter on the way, so a
// later call finds it at once. With base 0, scale 1, chords of 2 and 3 and tangent cosines 0.9 and
// 0.6 at hvec 1, the parameters are 0, 2 and 2 + 3 * 1.5 = 6.5. An index outside the chart gives
// NULL_DOUBLE.
double QCU_chart_index_to_parameter(int i, CHART_s* chart)
{
    const int n = marched_count(chart);
    if (i < 0 || i >= n) return NULL_DOUBLE;
    hvec* h = hvecs_of(chart);
    if (h[i].t != NULL_DOUBLE) return h[i].t;
    // This scale belongs to the first chord; later ones are derived from it at each hvec passed.
    double s = chart->base_scale == NULL_DOUBLE ? 1.0 : chart->base_scale;
    if (h[0].t == NULL_DOUBLE) {
        logged(chart);
        h[0].t = chart->base_parameter;
    }
    double T = chart->base_parameter;
    bool passed_known = false;
    vector P = null_vector;
    double P_length = 0.0;
    for (int j = 0; j < i && j < n - 1; ++j) {
        hvec& H = h[j];
        hvec& K = h[j + 1];
        // A parameter already stored is taken over, not worked out again. The flag records that P
        // and s were not kept up to date over this chord.
        if (K.t != NULL_DOUBLE) {
            T = K.t;
            passed_known = true;
            continue;
        }
        const vector C = K.pvec - H.pvec;
        const double C_length = length(C);
        if (j > 0) {
            // Rebuilds the previous chord and its scale from the stored parameters, so the walk
            // goes on as if it had computed them itself. Hvec j - 1 always has its parameter by
            // now. A short chord gives no quotient, so the scale restarts at 1.
            if (passed_known) {
                P = H.pvec - h[j - 1].pvec;
                P_length = length(P);
                if (within_linear(P_length)) {
                    report_short_chord(&h[j - 1], &H);
                    s = 1.0;
                } else {
                    s = (H.t - h[j - 1].t) / P_length;
                }
            }
            // Both lengths are divisors below. When one is too short the scale stays as it was and
            // the walk still moves on.
            if (within_linear(P_length) || within_linear(C_length)) {
                if (within_linear(P_length)) report_short_chord(&h[j - 1], &H);
                else report_short_chord(&H, &K);
            } else if (vector_is_null(H.tangent)) {
                ERR_report(module_name, file_label, "QCU_chart_index_to_parameter", ERR_mild_internal, 0,
                           "Null tangent at $h", H);
            } else {
                // The tangent's length cancels in the quotient of the two cosines, so the tangent
                // need not be a unit vector.
                const double cos_previous = dot(P, H.tangent) / P_length;
                const double cos_next = dot(C, H.tangent) / C_length;
                // A tangent across either chord gives no ratio to correct by.
                if (cos_previous > 0.0 && cos_next > 0.0) s = s * cos_previous / cos_next;
                else report_short_chord(&H, &K);
            }
        }
        T = T + C_length * s;
        // Logging has to come before the write on the next line.
        logged(chart);
        K.t = T;
        passed_known = false;
        P = C;
        P_length = C_length;
    }
    return T;
}

namespace {

// The walk of `QCU_chart_parameter_to_index` over m entries whose
// parameters `parm` gives.
template <class Parm>
int locate(double* offset, double t, int m, Parm&& parm)
{
    // With a single entry there is no chord to search, so the whole distance from it becomes the
    // offset.
    if (m <= 1) {
        *offset = t - parm(0);
        return 0;
    }
    // Stops at the first chord whose far end is not passed by more than RES_linear, or at the last
    // chord. With parameters 0, 2 and 6.5, t = 3 gives index 1 and offset 1; t = 8 gives index 2
    // and offset 1.5; t = -1 gives index 0 and offset -1.
    int i = 0;
    while (t - parm(i + 1) > RES_linear() && i < m - 2) ++i;
    // A t within tolerance of the far end snaps to that entry, so t = 2 in the example gives index
    // 1 rather than index 0 with offset 2. A larger positive d is possible only past the last
    // entry.
    const double d = t - parm(i + 1);
    if (within_linear(d) || d > 0) {
        *offset = d;
        return i + 1;
    }
    *offset = t - parm(i);
    return i;
}

}  // namespace

int QCU_chart_parameter_to_index(double* offset, double t, CHART_s* chart)
{
    const int n = marched_count(chart);
    if (n < 1) {
        *offset = NULL_DOUBLE;
        return 0;
    }
    // Asking for the last parameter fills in all the earlier ones, so the search can read the t
    // fields directly.
    QCU_chart_index_to_parameter(n - 1, chart);
    hvec* h = hvecs_of(chart);
    return locate(offset, t, n, [&](int i) { return h[i].t; });
}

// An order entry of 0 or more is a marched index; a negative one counts into the extras from -1,
// so -1 is extra 0 and -3 is extra 2. The caller must keep k inside the extended count, and must
// have the parameters filled in before reading t.
hvec* QCU__e_chart_hvec(CHART_s* chart, int k, bool* is_extra)
{
    *is_extra = false;
    if (chart->extra_hvecs == nullptr || chart->extended_chart_order == nullptr) return &hvecs_of(chart)[k];
    const int i = chart->extended_chart_order->order[k];
    if (i >= 0) return &hvecs_of(chart)[i];
    *is_extra = true;
    return &GDS_hvecs(chart->extra_hvecs->hvec)[-i - 1];
}

// The index returned is a place in the extended sequence, to be used with QCU__e_chart_hvec and
// not as a marched index.
int QCU_e_chart_parameter_to_index(double* offset, double t, CHART_s* chart)
{
    const int n = marched_count(chart);
    if (n < 1) {
        *offset = NULL_DOUBLE;
        return 0;
    }
    // Only marched hvecs can lack a parameter here: an extra hvec gets its own before it is
    // inserted.
    QCU_chart_index_to_parameter(n - 1, chart);
    const int m = extended_count(chart);
    bool extra = false;
    return locate(offset, t, m, [&](int k) { return k == 0 ? hvecs_of(chart)[0].t : QCU__e_chart_hvec(chart, k, &extra)->t; });
}

// ---------------------------------------------------------------------------
// Inserting hvecs
// ---------------------------------------------------------------------------

namespace {

bool parametric_kind(int type)
{
    return type == PARASURF_nt || type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == CPS_nt ||
           type == PE_SURF_nt || type == B_SURFACE_nt;
}

}  // namespace

// An offset surface is judged by the surface under it, with PE_SURF_nt left out there although it
// counts when it stands alone. An offset of an offset is not parametric.
bool QCU_hvec_surface_is_parametric(const node* surface)
{
    const int type = DS_node_type(surface);
    if (type == OFFSET_SURF_nt) {
        const int under = DS_node_type(reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface);
        return under != PE_SURF_nt && parametric_kind(under);
    }
    return parametric_kind(type);
}

namespace {

void insertion_failure(const char* message)
{
    ERR_report(module_name, file_label, "QCU_insert_hvecs", ERR_mild_internal, 0, message);
}

// Completes an input hvec; false (reported) when it cannot be.
bool complete_input(hvec& h, INTERSECTION_s* curve, bool first_parametric, bool second_parametric)
{
    node* c = reinterpret_cast<node*>(curve);
    // A missing parameter can only be found from the point, so an input needs at least one of the
    // two.
    if (h.t == NULL_DOUBLE) {
        if (vector_is_null(h.pvec)) {
            insertion_failure("Neither pvec nor parameter supplied for hvec");
            return false;
        }
        cvec at{};
        QCU_set_cvec(&at, c, h.pvec, NULL_DOUBLE);
        QCU_parameterise_cvec(&at, 1);
        h.t = at.t;
        if (h.t == NULL_DOUBLE) {
            insertion_failure("Could not find curve parameter for hvec");
            return false;
        }
    }
    // Surface parameters are demanded only for a surface that counts as parametric; on another one
    // null values are acceptable.
    const bool missing = vector_is_null(h.pvec) || vector_is_null(h.tangent) ||
                         (first_parametric && (h.u[0] == NULL_DOUBLE || h.v[0] == NULL_DOUBLE)) ||
                         (second_parametric && (h.u[1] == NULL_DOUBLE || h.v[1] == NULL_DOUBLE));
    if (!missing) return true;
    // Once one field is missing, the point, both pairs of surface parameters and the tangent are
    // all evaluated again at t, so that they belong together.
    vector point = null_vector;
    vector d[2];
    int status = 4;
    svec first{}, second{};
    QCU_deparm_intersection(&point, &status, d, &h.t, 1, h.t, curve, &first, &second);
    h.pvec = point;
    if (status != 0) {
        insertion_failure("Failed to fill in missing hvec fields");
        return false;
    }
    vector derivative = d[1];
    if (std::fabs(derivative.x) < RES_small) derivative.x = 0.0;
    if (std::fabs(derivative.y) < RES_small) derivative.y = 0.0;
    if (std::fabs(derivative.z) < RES_small) derivative.z = 0.0;
    // The first derivative is scaled to unit length to give the tangent; one no longer than
    // RES_linear has no usable direction and is refused.
    const double speed = length(derivative);
    if (speed <= RES_linear()) {
        insertion_failure("Failed to fill in missing hvec fields");
        return false;
    }
    h.u[0] = first.u, h.v[0] = first.v;
    h.u[1] = second.u, h.v[1] = second.v;
    h.tangent = (1.0 / speed) * derivative;
    return true;
}

// Shell sort of the input indices by parameter.
void sort_hvec_order(int* index, int count, const hvec* hvecs)
{
    // Sorts indices and leaves the caller's hvecs in place. Parameters closer than RES_relative
    // count as equal and are not swapped. Five inputs are passed over with gaps 2 and 1.
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0; j -= gap) {
                const double a = hvecs[index[j]].t, b = hvecs[index[j + gap]].t;
                if (!(a >= b) || std::fabs(a - b) <= RES_relative) break;
                std::swap(index[j], index[j + gap]);
            }
}

enum merged_kind { marched = 0, old_extra = 1, new_extra = 2 };

// Points at an hvec in the chart, in the old extras or in the caller's array without copying it,
// so none of these may be freed while the list is in use.
struct merged {
    hvec* h;
    int kind;
};

// Removes entries of `kind` until the list is no longer than `limit`:
// each time from the closest adjacent pair that includes one.
void thin_merged_hvecs(merged* list, int& length, int kind, int limit)
{
    while (length > limit) {
        int best = -1;
        double nearest = 0.0;
        for (int k = 0; k + 1 < length; ++k) {
            // A pair of two other kinds is passed over, so entries of those kinds, marched ones
            // above all, are never removed.
            if (list[k].kind != kind && list[k + 1].kind != kind) continue;
            const double gap = std::fabs(list[k + 1].h->t - list[k].h->t);
            if (best < 0 || gap < nearest) best = k, nearest = gap;
        }
        // No pair contains the kind any more, so the list stays longer than the limit.
        if (best < 0) return;
        // If both entries of the pair are of the kind, the later one goes: with extras at 1 and
        // 1.1 as the closest pair, 1.1 is dropped.
        const int drop = list[best + 1].kind == kind ? best + 1 : best;
        for (int k = drop; k + 1 < length; ++k) list[k] = list[k + 1];
        --length;
    }
}

// Stack storage for small counts, work memory of the current frame (freed
// on every exit) beyond.
template <class T, int inline_count>
struct small_array {
    T local[inline_count];
    DS_block_scope block;
    T* data;
    // Up to inline_count elements data points into the object itself, so an object of this type
    // must not be copied or moved.
    explicit small_array(int count) : data(local)
    {
        if (count > inline_count) {
            data = static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * count, 2, nullptr));
            block.reset(data);
        }
    }
};

}  // namespace

// Merges the inputs, in order of parameter, with the present extended sequence and stores the
// outcome as new extras. Answers 0 when no thinning was needed, 1 when old extras were dropped to
// keep the limit, 2 when new ones had to be thinned as well, and 3 when an input could not be
// completed.
int QCU_insert_hvecs(INTERSECTION_s* curve, hvec* hvecs, int count)
{
    CHART_s* chart = QCU_ensure_chart(curve);
    const int n = marched_count(chart);
    const int old_extras = chart->extra_hvecs != nullptr ? extended_count(chart) - n : 0;
    const int E = n + old_extras;
    const bool first_parametric = QCU_hvec_surface_is_parametric(curve->surface[0]);
    const bool second_parametric = QCU_hvec_surface_is_parametric(curve->surface[1]);
    // Every input is completed before the merge starts, so an answer of 3 leaves the extended
    // sequence as it was. Completed fields are written into the caller's array.
    for (int i = 0; i < count; ++i)
        if (!complete_input(hvecs[i], curve, first_parametric, second_parametric)) return 3;
    small_array<int, 20> order(count);
    int* index = order.data;
    for (int i = 0; i < count; ++i) index[i] = i;
    sort_hvec_order(index, count, hvecs);

    // The merge compares t values, so each marched hvec needs its own first.
    QCU_chart_index_to_parameter(n - 1, chart);
    const double tolerance = RES_angular();
    small_array<merged, 50> merge(E + count);
    merged* list = merge.data;
    int m = 0;
    int i = 0, j = 0;
    // Drops further inputs within tolerance of the one just used, so that repeated inputs give one
    // entry. It relies on the inputs having been sorted.
    const auto skip_equal_inputs = [&](double t) {
        while (j < count && std::fabs(hvecs[index[j]].t - t) <= tolerance) ++j;
    };
    bool extra = false;
    const auto append = [&](merged entry) { list[m++] = entry; };
    // A merge of two sorted sequences. With chart parameters 0, 2 and 6.5 and inputs 2, 3 and 3,
    // the list becomes 0, 2, 3, 6.5: the input at 2 gives way to the chart's hvec and the second 3
    // is skipped.
    while (i < E || j < count) {
        if (i < E && j < count) {
            hvec* X = QCU__e_chart_hvec(chart, i, &extra);
            hvec* Y = &hvecs[index[j]];
            if (std::fabs(X->t - Y->t) <= tolerance) {
                append({X, extra ? old_extra : marched});
                ++i;
                const double t = Y->t;
                ++j;
                skip_equal_inputs(t);
            } else if (Y->t >= X->t) {
                append({X, extra ? old_extra : marched});
                ++i;
            } else {
                append({Y, new_extra});
                const double t = Y->t;
                ++j;
                skip_equal_inputs(t);
            }
        } else if (i < E) {
            hvec* X = QCU__e_chart_hvec(chart, i, &extra);
            append({X, extra ? old_extra : marched});
            ++i;
        } else {
            // Inputs left over when the chart is used up lie past its last hvec. They are reported
            // once and left out, and the status does not show it.
            insertion_failure("New hvec not in chart p interval");
            break;
        }
    }
    int status = 0;
    // Old extras are given up first, and new ones only if that is not enough. The marched hvecs
    // alone always fit under this limit.
    const int limit = 3 * n;
    if (m > limit) {
        status = 1;
        thin_merged_hvecs(list, m, old_extra, limit);
        if (m > limit) {
            status = 2;
            thin_merged_hvecs(list, m, new_extra, limit);
        }
    }
    // With no entry beyond the marched ones there is nothing to store, and the chart is not
    // written to.
    if (m == n) return status;

    const int permanence = DS_node_permanence(chart);
    // The new extras go into a node of their own because the list may still point into the old
    // array. It takes the chart's permanence, as does a new ordering.
    auto* extras = reinterpret_cast<HVEC_ARRAY_s*>(DS_alloc_node(HVEC_ARRAY_nt, m - n, permanence, nullptr));
    logged(chart);
    HVEC_ORDERING_s* ordering = chart->extended_chart_order;
    // The ordering is kept only if the number of extras is unchanged and it has room for m
    // entries; it is then logged, since it is overwritten in place.
    if (m - n != old_extras || ordering == nullptr || DS_variable_length(ordering) < m) {
        if (ordering != nullptr) DS_free(ordering);
        ordering = reinterpret_cast<HVEC_ORDERING_s*>(DS_alloc_node(HVEC_ORDERING_nt, m, permanence, nullptr));
        chart->extended_chart_order = ordering;
    } else {
        logged(ordering);
    }
    // All marched hvecs are still in the list and in their old order, so they are simply counted.
    // The list 0, 2, 3, 6.5 with 3 as the extra gives the order 0, 1, -1, 2.
    int next_marched = 0, next_extra = 0;
    for (int k = 0; k < m; ++k) {
        const merged& e = list[k];
        if (e.kind == marched) {
            ordering->order[k] = next_marched++;
        } else {
            std::memcpy(&GDS_hvecs(extras->hvec)[next_extra], e.h, sizeof(hvec));
            ordering->order[k] = -(++next_extra);
        }
    }
    // The old extras can go only now, after the loop above has copied those that were kept.
    if (chart->extra_hvecs != nullptr) DS_free(chart->extra_hvecs);
    chart->extra_hvecs = extras;
    chart->extended_chart_count = static_cast<std::int16_t>(m);
    return status;
}

// ---------------------------------------------------------------------------
// The curve's interval and wrapping round a closed chart
// ---------------------------------------------------------------------------

void QCU_intersection_interval(interval* out, int wrap_count, INTERSECTION_s* curve)
{
    // Without both limits the curve has no interval.
    if (curve->start == nullptr || curve->end == nullptr) {
        *out = null_interval;
        return;
    }
    LIMIT_s* start = curve->start;
    LIMIT_s* end = curve->end;
    hvec* s = GDS_hvecs(start->hvec);
    hvec* e = GDS_hvecs(end->hvec);
    double lo = s[0].t;
    double hi = e[0].t;
    if (lo == NULL_DOUBLE || hi == NULL_DOUBLE) {
        CHART_s* chart = QCU_required_chart(curve);
        // When one node serves as both limits, its single t cannot hold the low and the high end,
        // so neither is stored and both are worked out on each call.
        const bool shared = start == end;
        if (lo == NULL_DOUBLE) {
            const double base = chart->base_parameter;
            // The limit's second hvec takes the chart's base parameter, and the first lies before
            // it by the straight distance between them: base 0 and distance 0.5 give -0.5. The end
            // limit does the same beyond the last hvec.
            if (start->type == 'T') {
                logged(start);
                s[1].t = base;
                lo = base - length(s[1].pvec - s[0].pvec);
            } else {
                lo = base;
            }
            if (!shared) {
                logged(start);
                s[0].t = lo;
            }
        }
        if (hi == NULL_DOUBLE) {
            // This fills in the parameters of the whole chart as a side effect.
            const double t_last = QCU_chart_index_to_parameter(marched_count(chart) - 1, chart);
            if (end->type == 'T') {
                logged(end);
                e[1].t = t_last;
                hi = t_last + length(e[0].pvec - e[1].pvec);
            } else {
                hi = t_last;
            }
            if (!shared) {
                logged(end);
                e[0].t = hi;
            }
        }
    }
    // QCU_intersection_wrap_round calls back with NULL_INT, which skips this branch, so the
    // recursion ends there.
    if (wrap_count != NULL_INT && wrap_count >= 1 && start->type == 'H') {
        lo = QCU_intersection_wrap_round(wrap_count, lo, curve);
        hi = QCU_intersection_wrap_round(wrap_count, hi, curve);
    }
    *out = {lo, hi};
}

// Finds the parameter of the point at t after wrap_count laps round a closed chart. It walks the
// chords again from the start with a running scale and stores nothing, because an hvec has a
// different parameter on each lap.
double QCU_intersection_wrap_round(int wrap_count, double t, INTERSECTION_s* curve)
{
    // Comes before the chart is read, because finding the interval may build the chart.
    interval range;
    QCU_intersection_interval(&range, NULL_INT, curve);
    if (wrap_count == NULL_INT || curve->start == nullptr || curve->start->type != 'H') return t;
    CHART_s* chart = curve->chart;
    const int n = chart != nullptr ? marched_count(chart) : 0;
    if (wrap_count < 1 || t < range.low || t > range.high || n < 3) {
        ERR_report(module_name, file_label, "QCU_intersection_wrap_round", ERR_warning, 0,
                   "Not implemented for this kind of case yet");
        return t;
    }
    double offset = 0.0;
    // A t at the end of the chart belongs to its last chord, so that it
    // maps to the end of the walk and hvec k + 1 stays inside the chart.
    const int k = std::min(QCU_chart_parameter_to_index(&offset, t, chart), n - 2);
    hvec* h = hvecs_of(chart);
    const double ta = h[k].t, tb = h[k + 1].t;
    // A lap has n - 1 chords, and k + 1 more lead to the end of the chord that holds t. With n =
    // 4, two laps and k = 1 that is 8 chords, the last from hvec 1 to hvec 2. The product is
    // formed in 64 bits so that a large wrap count cannot overflow it.
    const long long chords = static_cast<long long>(wrap_count) * (n - 1) + k + 1;
    double running = chart->base_parameter, s = 1.0;
    double p = running, q = running;
    int a = 0;
    vector previous = null_vector;
    double previous_length = 0.0;
    for (long long c = 0; c < chords; ++c) {
        // From the last hvec the walk goes to hvec 1, not 0, because on a closed chart the last
        // one lies where the first does.
        const int b = a == n - 1 ? 1 : a + 1;
        const vector C = h[b].pvec - h[a].pvec;
        const double C_length = length(C);
        if (c > 0) {
            const vector& T = h[a].tangent;
            if (within_linear(previous_length) || within_linear(C_length) || vector_is_null(T)) {
                report_short_chord(&h[a], &h[b]);
            } else {
                const double cos_previous = dot(previous, T) / previous_length;
                const double cos_next = dot(C, T) / C_length;
                if (cos_previous > 0.0 && cos_next > 0.0) s = s * cos_previous / cos_next;
                else report_short_chord(&h[a], &h[b]);
            }
        }
        // After the loop p and q are the parameters at the two ends of the last chord walked.
        p = running;
        running += C_length * s;
        q = running;
        previous = C;
        previous_length = C_length;
        a = b;
    }
    if (tb == ta) return p;
    // Keeps t's relative place in its chord: with ta = 2, tb = 6.5 and t = 4.25 the answer lies
    // halfway from p to q.
    return p + (q - p) * (t - ta) / (tb - ta);
}

// Works back from hvec m to hvec 0, then sets the base parameter and scale to match. Hvec m must
// already have its parameter, and so must hvec m + 1 if there is one. An m outside the chart
// changes nothing.
void QCU_chart_parameterise_start(CHART_s* chart, int m)
{
    const int n = marched_count(chart);
    if (m < 0 || m >= n) return;
    hvec* h = hvecs_of(chart);
    logged(chart);
    hvec* H = &h[m];
    const bool had_next = m < n - 1;
    hvec* K = had_next ? &h[m + 1] : nullptr;
    vector C = K != nullptr ? K->pvec - H->pvec : null_vector;
    for (int i = m - 1; i >= 0; --i) {
        hvec* G = &h[i];
        const vector P = H->pvec - G->pvec;
        const double P_length = length(P);
        double step = P_length;
        if (K != nullptr) {
            const double C_length = length(C);
            // A zero cosine marks a chord or tangent that cannot be used, and the step is then the
            // plain chord length.
            const double cos_next = C_length > 0.0 && !vector_is_null(H->tangent) ? dot(C, H->tangent) / C_length : 0.0;
            const double cos_previous =
                P_length > 0.0 && !vector_is_null(H->tangent) ? dot(P, H->tangent) / P_length : 0.0;
            // The inverse of the forward correction. With parameters 2 and 6.5 over a chord of 3,
            // and cosines 0.6 ahead and 0.9 behind, the scale is 1.5 * 0.6 / 0.9 = 1; a previous
            // chord of 2 then gives back parameter 0.
            if (cos_next > 0.0 && cos_previous > 0.0 && !within_linear(C_length))
                step = P_length * (cos_next * (K->t - H->t) / C_length) / cos_previous;
            else
                report_short_chord(G, H);
        }
        G->t = H->t - step;
        K = H;
        H = G;
        C = P;
    }
    chart->base_parameter = h[0].t;
    // Hvec 1 has its parameter whenever the walk passed it or started
    // below it; the scale is then that of the first chord.
    const double first_chord = n > 1 ? length(h[1].pvec - h[0].pvec) : 0.0;
    chart->base_scale = K != nullptr && !within_linear(first_chord) ? (h[1].t - h[0].t) / first_chord : 1.0;
}

// Clears the stored parameters so that QCU_intersection_interval derives them from the chart
// again. Types 'T' and 'O' have a second hvec to clear if the node holds it; type '_' is left
// alone.
void QCU_reset_limit(LIMIT_s* limit)
{
    if (limit == nullptr || limit->type == '_') return;
    const int count = DS_variable_length(limit);
    if (count < 1) return;
    logged(limit);
    hvec* h = GDS_hvecs(limit->hvec);
    h[0].t = NULL_DOUBLE;
    if ((limit->type == 'T' || limit->type == 'O') && count >= 2) h[1].t = NULL_DOUBLE;
}

// The extras and the ordering get copies of their own, so QCU_delete_chart on the copy does not
// free those of the original.
CHART_s* QCU_copy_chart(CHART_s* chart)
{
    auto* copy = reinterpret_cast<CHART_s*>(DS_copy_node(reinterpret_cast<node*>(chart), DS_temporary));
    if (chart->extra_hvecs != nullptr)
        copy->extra_hvecs = reinterpret_cast<HVEC_ARRAY_s*>(
            DS_copy_node(reinterpret_cast<node*>(chart->extra_hvecs), DS_temporary));
    if (chart->extended_chart_order != nullptr)
        copy->extended_chart_order = reinterpret_cast<HVEC_ORDERING_s*>(
            DS_copy_node(reinterpret_cast<node*>(chart->extended_chart_order), DS_temporary));
    return copy;
}

void QCU_delete_chart(CHART_s* chart)
{
    // The attached nodes go first, since their pointers are read from the chart.
    if (chart->extra_hvecs != nullptr) DS_free(chart->extra_hvecs);
    if (chart->extended_chart_order != nullptr) DS_free(chart->extended_chart_order);
    DS_free(chart);
}

// Takes the first marched hvec inside the box and does not look at extras. Parameters are not
// filled in here, so the t copied out may still be NULL_DOUBLE. If none is inside, every field of
// the result is null.
bool QCU_chart_hvec_in_box(hvec* out, CHART_s* chart, const box& b)
{
    const int n = marched_count(chart);
    hvec* h = hvecs_of(chart);
    for (int i = 0; i < n; ++i)
        if (COI_pvec_in_box(h[i].pvec, b, NULL_DOUBLE)) {
            *out = h[i];
            return true;
        }
    *out = {null_vector, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector, NULL_DOUBLE};
    return false;
}
