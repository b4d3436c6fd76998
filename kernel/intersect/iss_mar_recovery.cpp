// Recovery after a failed march of an intersection curve: the chart is
// trimmed back to hvecs valid on both surfaces, the last kept point is
// analysed, and the curve ends there plainly, at a terminator with a fresh
// chart, or is given up (its end made its start). Nothing here unwinds.
#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
// Saves what it can of a curve whose march failed. The chart loses its faulty tail, then the conic
// analysis of the last point left decides: end plainly there, drop that point and analyse the one
// before, or end at a terminator and build the chart anew. A false result means the curve is given
// up or its new chart could not be made or evaluated. The chart's count and the curve's end limit
// change along the way, so values needed later are copied first.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_MAR_RECOVERY";

// Checks the hvec's point with its k-th parameter pair on the given surface; true when the check
// returns a fault.
bool svec_fault(node* surface, const hvec& h, int k)
{
    const svec at{surface, h.pvec, h.u[k], h.v[k]};
    return GCH_check_handler(module_name, "ISS__mar_recovery", [&] { return GCH_check_svec(&at); }) != 0;
}

void give_up(INTERSECTION_s* curve)
{
    // Start and end become the same limit, which marks the curve as given up.
    end_at_start(curve);
    ERR_report(module_name, file_label, "ISS__mar_recovery", ERR_warning, 0, "fail. $node is entirely bad",
               ISS__node(curve));
}

// Evaluations after a fresh chart: the interval end, and its start after a
// terminator start; true when they succeed.
bool evaluated(INTERSECTION_s* curve)
{
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    cvec at{};
    // Evaluation codes up to 2 are accepted; a higher one counts as failure.
    if (QCU_cvec_at_parm(&at, nullptr, 0, range.high, ISS__node(curve)) > 2) return false;
    if (limit_type(curve->start) == 'T' && QCU_cvec_at_parm(&at, nullptr, 0, range.low, ISS__node(curve)) > 2)
        return false;
    return true;
}
}  // namespace

bool ISS__beyond_bounded_end(double u, double v, node* surface)
{
    QSU_p_space_class c{};
    QSU_classify_p_space(&c, surface);
    return parms_beyond_bounded_end(u, v, c);
}

// Gives the curve a plain L end at its last usable chart point, or at its start point if the chart
// is empty. The start limit must hold an hvec, since it is read without a test.
void ISS__end_at_last_hvec(INTERSECTION_s* curve, int storage)
{
    const double linear = RES_linear();
    int n = chart_count(curve->chart);
    if (n == 0) {
        set_end(curve, new_limit('L', storage, *first_hvec(curve->start)));
    } else {
        hvec* h = chart_hvecs(curve->chart);
        // A last point closer than 1e-5 to the one before and past a bounded parameter end is
        // dropped, provided more than two points are held. A chart of two keeps both.
        if (n > 2 && distance(h[n - 1].pvec, h[n - 2].pvec) < 1e-5 &&
            (ISS__beyond_bounded_end(h[n - 1].u[0], h[n - 1].v[0], curve->surface[0]) ||
             ISS__beyond_bounded_end(h[n - 1].u[1], h[n - 1].v[1], curve->surface[1])))
            set_chart_count(curve->chart, --n);
        n = drop_unfit_tail(curve, n, linear);
        set_end(curve, new_limit('L', storage, h[n - 1]));
        refresh_start(curve);
    }
    if (ISS__points_coincide(first_hvec(curve->start)->pvec, first_hvec(curve->end)->pvec, linear)) {
        // A curve of fewer than two points that ends where it starts is a single point, so both
        // limits become one. With more points it is a closed curve and both ends get type H.
        if (n < 2) {
            start_at_end(curve);
        } else {
            set_type(curve->start, 'H');
            set_type(curve->end, 'H');
        }
    }
}

bool ISS__mar_recovery(ISS_stack* stack, INTERSECTION_s* curve, ISS_supp_data* supp)
{
    const int storage = stack->top != nullptr ? stack->top->result_storage : DS_temporary;
    const int n = chart_count(curve->chart);
    if (n == 0) {
        end_at_start(curve);
        return false;
    }
    hvec* h = chart_hvecs(curve->chart);
    node* s1 = curve->surface[0];
    node* s2 = curve->surface[1];
    // Walks back from the end to the last point without a fault on either surface. With 6 points
    // and faults at indices 5 and 4, last becomes 3 and the count 4. Index 0 is not checked and is
    // never dropped here.
    int last = n - 1;
    while (last > 0 && (svec_fault(s1, h[last], 0) || svec_fault(s2, h[last], 1))) --last;
    if (last + 1 != n) set_chart_count(curve->chart, last + 1);

    vector point = null_vector;
    bool special = false;
    while (last > 0 && !special) {
        const bool plus = curve->sense == '+';
        svec a{s1, h[last].pvec, h[last].u[0], h[last].v[0]};
        svec b{s2, h[last].pvec, h[last].u[1], h[last].v[1]};
        point = null_vector;
        // The svecs are passed in exchanged order for a curve of negative sense.
        const int code = plus ? ISS3_conic_analysis(&point, supp, stack, &a, &b, NULL_DOUBLE, true, true)
                              : ISS3_conic_analysis(&point, supp, stack, &b, &a, NULL_DOUBLE, true, true);
        switch (code) {
        case 0:
        case 1: ISS__end_at_last_hvec(curve, storage); return true;
        case 2:
        case 4:
        case 5:
        case 7: special = true; break;
        case 6:
            // Code 6 rejects this point, so the chart is cut by one and the previous point is
            // analysed. If index 0 is reached without a decision, the curve is given up below.
            --last;
            set_chart_count(curve->chart, last + 1);
            break;
        default: give_up(curve); return false;
        }
    }
    if (!special) {
        give_up(curve);
        return false;
    }

    // A terminator end with a fresh chart.
    const hvec kept = h[last];
    ISS__end_at_last_hvec(curve, storage);
    hvec first = kept;
    hvec second = kept;
    // With a null point the terminator stays at the kept hvec, which then also serves as the
    // approach.
    if (!vector_is_null(point)) {
        first = GDS_bare_hvec(point);
        ISS_supp_terminator* t = ISS_terminator_at_pvec(supp, point);
        if (t != nullptr) {
            int on = 0;
            int which = -1;
            for (int i = 0; i < t->branch_count; ++i) {
                cvec c{};
                if (COI_pvec_curve(&c, t->branches[i].pvec, ISS__node(curve), NULL_DOUBLE)) {
                    ++on;
                    which = i;
                }
            }
            // The approach is taken from a branch when exactly one lies on the curve. With none or
            // several the choice is not clear, and the kept hvec stays.
            if (on == 1) second = t->branches[which];
        }
    }
    set_end(curve, new_limit('T', storage, first, &second));
    // The old chart goes before the new one is built between the new limits. If that fails, the
    // old chart is not restored.
    free_chart(curve);
    if (MAR_chart(curve, 1) != 0) return false;
    return evaluated(curve);
}
