// Pursuit of relaxed points of the general method: a point that a tree
// stopper relaxed onto both surfaces is a point already known, a
// terminator, an isolated tangent point, a point on a new curve to be
// marched, a point on a tangent curve running along a parameter line, or
// evidence that the surfaces coincide locally.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_PURSUE_RELAXED_SVECS";
// The count goes up before it is compared with this, so seven unidentified tangent curves pass
// quietly and the eighth is reported as severe.
constexpr int tangent_curve_failures_allowed = 7;
// Bounds each walk along a linked chain, so that a chain closed on itself still ends.
constexpr long chain_limit = 10000000;

void ensure_parms(svec* s)
{
    // One null parameter is enough to have both computed again; a svec with both set keeps its
    // values.
    if (s->u == NULL_DOUBLE || s->v == NULL_DOUBLE) QSU_parameterise_svec(s);
}

// The terminator the analysis listed, when it listed one.
ISS_supp_terminator* newly_listed(const ISS_supp_data* general, const ISS_supp_terminator* head_before,
                                  long count_before)
{
    if (general->terminators == nullptr) return nullptr;
    // ISS__process_terminator puts a new record at the head, so a changed head is itself the new
    // terminator.
    if (general->terminators != head_before) return general->terminators;
    // With the head unchanged, a record can still have been added at the tail. The count shows it:
    // 3 before and 4 now gives the last record, 3 and 3 gives null.
    long count = 0;
    ISS_supp_terminator* last = nullptr;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && count < chain_limit; t = t->next, ++count)
        last = t;
    return count > count_before ? last : nullptr;
}

// Taken before the analysis runs, as the figure newly_listed compares with afterwards.
long list_length(const ISS_supp_data* general)
{
    long count = 0;
    for (const ISS_supp_terminator* t = general->terminators; t != nullptr && count < chain_limit; t = t->next)
        ++count;
    return count;
}

bool is_cps(const svec* s) { return s->surface != nullptr && DS_node_type(s->surface) == CPS_nt; }

vector unit(vector v)
{
    // A zero vector comes back as it is instead of being divided by zero; its dot products are
    // then 0 and pass no parallelism test.
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? (1.0 / l) * v : v;
}

// A tangent curve through the pair along a parameter line of either surface;
// true when one was found and recorded.
bool pursue_tangent_curve(ISS_G_context* context, ISS_G_tree_node* leaf, ISS_stack* stack, svec* s1, svec* s2,
                          int direction)
{
    // The parameters of both svecs become the constant values of the lines tried below, so they
    // must be set first.
    ensure_parms(s1);
    ensure_parms(s2);
    interval u1{}, v1{}, u2{}, v2{};
    ISS2_surface_ranges(&u1, &v1, stack, s1->surface);
    ISS2_surface_ranges(&u2, &v2, stack, s2->surface);
    const int storage = stack->top->result_storage;
    struct attempt {
        svec* on;
        int index;
    };
    // Index 0 holds u constant and index 1 holds v. Directions 0 and 1 try that one kind on both
    // surfaces, direction 2 tries all four lines.
    const attempt u_first[2] = {{s1, 0}, {s2, 0}};
    const attempt v_first[2] = {{s1, 1}, {s2, 1}};
    const attempt all[4] = {{s1, 0}, {s1, 1}, {s2, 0}, {s2, 1}};
    const attempt* tries = direction == 0 ? u_first : direction == 1 ? v_first : all;
    const int n = direction == 2 ? 4 : 2;
    bounded_curve found{};
    bool any = false;
    for (int i = 0; i < n && !any; ++i) {
        svec* s = tries[i].on;
        // A parameter line lies on its own surface by construction, so only the opposite surface
        // has to be tested.
        node* other = s == s1 ? s2->surface : s1->surface;
        // The line runs along the parameter that is not held: a constant u line of s1 is bounded
        // by v1, a constant v line by u1.
        const interval range = tries[i].index == 0 ? (s == s1 ? v1 : v2) : (s == s1 ? u1 : u2);
        const double value = tries[i].index == 0 ? s->u : s->v;
        // The first success ends the loop. A failed try leaves found as a null pair, so nothing
        // carries over to the next.
        any = ISS__try_parameter_curve(&found, s->surface, tries[i].index, value, range, storage, other);
    }
    if (!any) return false;
    int count = 0;
    ISS_get_tangent_sings(&count, const_cast<cvec*>(found.start), const_cast<cvec*>(found.end), s1->surface,
                          s2->surface);
    // Singularities on the curve are only reported; they do not make this function reject it.
    if (count > 0)
        ERR_report(module_name, file_label, "pursue_tangent_curve", ERR_mild_internal, 0,
                   "Tangent Singularity ontangent curve of intersection");
    // From here the curve belongs to the result lists, so found must not be discarded. Its two
    // ends are still needed for marking the tree.
    ISS_append_results(context->lists, found.start->curve);
    if (leaf != nullptr)
        ISS__mark_tree_along_curve(context->tree, stack->top, const_cast<cvec*>(found.start),
                                   const_cast<cvec*>(found.end), context);
    return true;
}

// Guesses from the analysed tangent which parameter line the tangent curve follows, tries to
// record that curve, and otherwise counts the point as an unidentified tangent curve or a
// fruitless start.
void tangent_point(ISS_G_context* context, ISS_G_tree_node* leaf, ISS_stack* stack, svec* s1, svec* s2,
                   const hvec& out, vector mid)
{
    const ISS_lists* lists = context->lists;
    // A point on a marked curve is already explained; pursuing it would record the same tangent
    // curve twice.
    if (ISS__pvec_on_marked_curve(mid, lists->result_curves) || ISS__pvec_on_marked_curve(mid, lists->secondary_curves))
        return;
    ensure_parms(s1);
    vector d[4]{};
    svec at{};
    // Stays 2, meaning all four lines are tried, when the surface cannot be evaluated or the
    // tangent follows neither parameter direction.
    int kind = 2;
    if (QSU_svec_at_parms(&at, d, 1, 1, s1->u, s1->v, s1->surface, false, true) != 1) {
        const vector dir = unit(vector_is_null(out.tangent) ? out.pvec : out.tangent);
        if (!vector_is_null(dir)) {
            // The absolute value accepts either sense of the tangent, and 0.99 allows about 8
            // degrees. A tangent along d[2] selects constant u lines, one along d[1] constant v
            // lines.
            if (std::fabs(dot(dir, unit(d[2]))) > 0.99)
                kind = 0;
            else if (std::fabs(dot(dir, unit(d[1]))) > 0.99)
                kind = 1;
        }
    }
    if (pursue_tangent_curve(context, leaf, stack, s1, s2, kind)) return;
    interval u1{}, v1{}, u2{}, v2{};
    ISS2_surface_ranges(&u1, &v1, stack, s1->surface);
    ISS2_surface_ranges(&u2, &v2, stack, s2->surface);
    ensure_parms(s1);
    ensure_parms(s2);
    // Only a point inside the working ranges of both surfaces counts as a tangent curve that was
    // missed; one outside either is just a fruitless start.
    if (ISS2_parms_in_ranges(s1->u, s1->v, u1, v1, s1->surface) &&
        ISS2_parms_in_ranges(s2->u, s2->v, u2, v2, s2->surface)) {
        if (++context->unidentified_tangent_curves > tangent_curve_failures_allowed)
            ERR_report(module_name, file_label, "ISS__pursue_relaxed_svecs", ERR_severe, 0,
                       "Pvec $v found to lieon  UNIDENTIFIED tangent curve", mid);
    } else {
        ++context->fruitless_starts;
    }
}

void local_coincidence(ISS_G_context* context, const svec* s1, const svec* s2, vector mid)
{
    if (ISS__pvec_on_marked_curve(mid, context->lists->secondary_curves)) return;
    // The count must rise on this line, before the share of leaves is tested below. With a CPS
    // surface on either side, the first coincidence already sets gave_up.
    if (++context->local_coincidences == 1 && (is_cps(s1) || is_cps(s2))) context->gave_up = 1;
    // More than four fifths of the leaves must coincide, in whole numbers: with 10 leaves the
    // limit is 8 and the ninth point decides; with one leaf the limit is 0 and the first does.
    if (context->leaf_count >= 1 && context->local_coincidences > (4 * context->leaf_count) / 5) {
        context->working_code = ISS_code_coincident;
        ERR_report(module_name, file_label, "ISS__pursue_relaxed_svecs", ERR_warning, 0,
                   "Local eqivalence count of $d deemed to imply coincidence", context->local_coincidences);
    }
}

void pursue_new_terminator(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, ISS_supp_terminator* t)
{
    // Null means the analysis listed no terminator, so callers can pass the result of newly_listed
    // straight in.
    if (t == nullptr) return;
    ISS_G_stopping_hvecs(general, context, 0);
    ISS__pursue_terminator(general, context, stack, t);
}
}  // namespace

// Every curve of the chain counts here, marked or not; ISS__pvec_on_marked_curve is the stricter
// test. An empty chain gives false.
bool ISS__pvec_on_curve_chain(vector point, node* chain)
{
    long guard = 0;
    for (node* c = chain; c != nullptr && guard < chain_limit; c = ISS__next_curve(c), ++guard) {
        cvec on{};
        if (COI_pvec_curve(&on, point, c, NULL_DOUBLE)) return true;
    }
    return false;
}

bool ISS__pvec_on_marked_curve(vector point, node* chain)
{
    long guard = 0;
    for (node* c = chain; c != nullptr && guard < chain_limit; c = ISS__next_curve(c), ++guard) {
        const auto* extra = static_cast<const ISS_extra*>(DS_find_ephemeral(c, ISS_extra_eph_class));
        // Curves without an ISS_extra record, or with kind 0, are unmarked and passed over even
        // when the point lies on them.
        if (extra == nullptr || extra->kind == 0) continue;
        cvec on{};
        if (COI_pvec_curve(&on, point, c, NULL_DOUBLE)) return true;
    }
    return false;
}

bool ISS__pvec_at_isolated_point(vector point, const ISS_pending_point* points, double linear)
{
    long guard = 0;
    // An entry counts only once done is set and both svecs exist; its place is the middle of the
    // two, the same measure the pursued point uses.
    for (const ISS_pending_point* p = points; p != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (p->done != 0 && p->svec_1 != nullptr && p->svec_2 != nullptr &&
            ISS__points_coincide(point, ISS_G_mid_point(p->svec_1, p->svec_2), linear))
            return true;
    return false;
}

bool ISS__pvec_at_terminator(vector point, const ISS_supp_data* general, double linear)
{
    long guard = 0;
    for (const ISS_supp_terminator* t = general->terminators; t != nullptr && guard < chain_limit;
         t = t->next, ++guard)
        if (ISS__points_coincide(point, t->point.pvec, linear)) return true;
    return false;
}

// Tries the line bounded by the given range first, then the whole unbounded line, and keeps
// whichever was made only if it also lies on the other surface. On false, out holds two nulls.
bool ISS__try_parameter_curve(bounded_curve* out, node* surface, int index, double value, interval range,
                              int storage, node* other)
{
    *out = bounded_curve{nullptr, nullptr};
    bool made = false;
    if (value != NULL_DOUBLE)
        made = QCS_parameter_curve(out, surface, index, value, range.low, range.high, storage, nullptr, nullptr) == 0;
    if (!made) {
        *out = bounded_curve{nullptr, nullptr};
        node* whole = nullptr;
        // Out was cleared above, so this early return also leaves the caller a null pair.
        if (QCS_parameter_curve_unb(&whole, surface, index, value, true, true, storage) != 0 || whole == nullptr)
            return false;
        cvec* a = QCU_new_cvec(whole, null_vector, NULL_DOUBLE);
        cvec* b = QCU_new_cvec(whole, null_vector, NULL_DOUBLE);
        *out = CNS_bound_whole_curve(a, b, whole);
    }
    return ISS__keep_curve_on_surface(out, other);
}

// On success the curve and its ends stay with the caller. On failure all three are freed and out
// is cleared, so a rejected curve needs no further cleanup.
bool ISS__keep_curve_on_surface(bounded_curve* out, node* other)
{
    if (out->start != nullptr && out->end != nullptr && COI_cvecs_surface_apprx(out->start, out->end, other))
        return true;
    ISS__discard_bounded_curve(out);
    return false;
}

void ISS__discard_bounded_curve(bounded_curve* out)
{
    // The curve is reached through the start, so it has to be read before the start is freed.
    node* curve = out->start != nullptr ? out->start->curve : nullptr;
    if (out->start != nullptr) DS_free(const_cast<cvec*>(out->start));
    // Both ends may be the same cvec, which must be freed only once.
    if (out->end != nullptr && out->end != out->start) DS_free(const_cast<cvec*>(out->end));
    if (curve != nullptr) GDS_delete_node(curve);
    *out = bounded_curve{nullptr, nullptr};
}

void ISS__pursue_relaxed_svecs(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack,
                               ISS_G_tree_node* leaf, svec* svec_1, svec* svec_2)
{
    // The leaf is the current leaf while its point is pursued (it bounds
    // how far a mirror point may lie), and no longer once it is done.
    struct current_leaf_scope {
        ISS_G_context* context;
        // Running in the destructor, this covers each early return below as well as the normal
        // end.
        ~current_leaf_scope() { context->current_leaf = nullptr; }
    } scope{context};
    context->current_leaf = leaf;
    const double linear = context->linear;
    const vector mid = ISS_G_mid_point(svec_1, svec_2);
    // A point of the finds already pursued or accounted for is not pursued
    // again; one still waiting (its flag clear) is the point being pursued.
    if (ISS__pvec_at_isolated_point(mid, general->pending_points, linear)) return;
    if (ISS_G_off_blend(svec_1, svec_2, context)) return;

    // Head and length must be read before the analysis, which can add a terminator; afterwards the
    // old state is gone.
    ISS_supp_terminator* head_before = general->terminators;
    const long count_before = list_length(general);
    hvec out{};
    const int code = ISS__conic_analysis(&out, general, context, stack, svec_1, svec_2);
    ISS_supp_terminator* found = newly_listed(general, head_before, count_before);
    switch (code) {
    case 0:
    case 1: {
        pursue_new_terminator(general, context, stack, found);
        // Checked after the terminator is pursued, because that pursuit may have added the very
        // curve this point lies on; a second march would duplicate it.
        if (ISS__pvec_on_curve_chain(mid, context->lists->result_curves)) return;
        hvec start{};
        ISS_hvec_of_svec_pair(&start, svec_1, svec_2);
        INTERSECTION_s* curve = GDS_create_intersection(svec_1->surface, svec_2->surface, 'L', &start, '_', nullptr,
                                                        context->node_kind);
        ISS_G_stopping_hvecs(general, context, 0);
        int pursued = 0;
        ISS__pursue_the_curve(&pursued, general, context, stack, curve, context->working_box);
        return;
    }
    // The point is a terminator and nothing more, so no curve is started from the point itself.
    case 2: pursue_new_terminator(general, context, stack, found); return;
    case 4: tangent_point(context, leaf, stack, svec_1, svec_2, out, mid); return;
    case 5: local_coincidence(context, svec_1, svec_2, mid); return;
    // Other codes, 3 among them, need no action beyond what the analysis itself did.
    default: return;
    }
}
