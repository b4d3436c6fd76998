// The intersection curve through a given point common to both surfaces: the
// general method marches the curve or curves through the point directly
// instead of searching the region. A listed terminator's branches are
// marched one by one; otherwise the local analysis decides, and a plain
// point is marched forward and, unless the march closes, backward, the two
// halves united. Every curve made here ends in the results or is deleted.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_AT_PVEC_SUPPORT";
constexpr const char* routine = "ISS__make_and_add_x";

// Bundles what the marches share. The methods are const but still change the results, the
// terminator list and the recorded end points through these pointers.
struct marcher {
    ISS_G_context* context;
    ISS_supp_data* general;
    ISS_stack* stack;
    box region;

    void record(INTERSECTION_s* curve, const hvec& h) const
    {
        // A curve may have been made on the exchanged surfaces, so its hvec is put back in the
        // problem's order before it is recorded.
        const hvec ordered = in_problem_order(h, curve, context);
        ISS_G_record_end_point(context, stack, &ordered);
    }

    void append(INTERSECTION_s* curve) const { ISS_append_results(context->lists, ISS__node(curve)); }

    // Makes and marches the curve from the pair (a on its first surface):
    // start type "L", or "T" along the branch from the terminator at the
    // pair. Curves from a terminator branch are appended here (`*kept`).
    char find_the_curve(INTERSECTION_s** out, bool* kept, const svec* a, const svec* b, char start_type,
                        const hvec* branch) const
    {
        // The letter returned tells the caller how the march ended: 'H' closed, 'T' at a
        // terminator, 'L' left the box or stopped where no open branch is listed, 'B' at a
        // boundary or out of the region, '_' no usable curve. A salvaged curve gives the type of
        // its own end limit. While `*kept` is false the caller still owns the curve.
        const double linear = context->linear;
        *kept = false;
        hvec start[2]{};
        ISS_hvec_of_svec_pair(&start[0], a, b);
        // A branch start needs two hvecs: the terminator with no tangent, then the branch point
        // with a tangent made sure of. An 'L' start uses the first alone.
        if (start_type == 'T' && branch != nullptr) {
            start[0].tangent = null_vector;
            start[1] = *branch;
            GDS_hvec_ensure_tangent(a->surface, b->surface, &start[1]);
        }
        INTERSECTION_s* curve =
            GDS_create_intersection(a->surface, b->surface, start_type, start, '_', nullptr, context->node_kind);
        *out = curve;
        const bool from_terminator = start_type == 'T';
        explore_output found{};
        const int code = explore(curve, context, region, &found);
        // Only these two codes read the curve's end below, so only they require an end hvec.
        const bool ends_as_expected = code != MAR_explore_at_stop && code != MAR_explore_at_terminator
                                          ? true
                                          : first_hvec(curve->end) != nullptr;
        if (!ends_as_expected) return '_';
        switch (code) {
        case MAR_explore_closed: return 'H';
        case MAR_explore_at_stop: {
            const hvec end = *first_hvec(curve->end);
            int index = NULL_INT;
            // The stop point is matched with a branch not yet marched. Marking that branch done
            // keeps the same piece of curve from being traced again from its other end.
            ISS_supp_terminator* t = open_branch_at(&index, general, end.pvec, linear);
            if (t == nullptr) return 'L';
            mark_done(t, index);
            end_with_terminator(curve, in_curve_order(t->point, curve, context), end, context->node_kind);
            // A half started from a plain point is not appended here; march_plain_point has to
            // unite it with the other half first.
            if (from_terminator) settle_terminator_curve(curve, kept);
            return 'T';
        }
        case MAR_explore_at_terminator: {
            hvec point = *first_hvec(curve->end);
            // The end limit holds the terminator first and the point of approach second. Without a
            // second hvec the terminator's own point stands in for the approach.
            const hvec* approach_hvec = second_hvec(curve->end);
            const vector approach = approach_hvec != nullptr ? approach_hvec->pvec : point.pvec;
            point = in_problem_order(point, curve, context);
            // The branches were found in the curve's surface order. If that is the exchanged one
            // they are reversed, to agree with the point just put in the problem's order.
            if (curve->surface[0] != context->surface_1)
                for (int i = 0; i < found.n_branches; ++i) ISS_reverse_hvec(&found.branches[i]);
            ISS__process_terminator(general, context, stack, &point, found.n_branches, found.branches, region);
            int index = NULL_INT;
            // The terminator has just been listed, so the branch along which this curve arrived
            // can be looked up and marked done; otherwise it would be marched back over the same
            // curve.
            ISS_supp_terminator* t = open_branch_at(&index, general, approach, linear, &point.pvec);
            mark_done(t, index);
            if (from_terminator) {
                record(curve, *first_hvec(curve->start));
                // A curve that comes back to its start has one end point to record, not two.
                if (!ISS__points_coincide(first_hvec(curve->start)->pvec, first_hvec(curve->end)->pvec, linear))
                    record(curve, *first_hvec(curve->end));
                append(curve);
                *kept = true;
            }
            return 'T';
        }
        case MAR_explore_singular:
        case MAR_explore_failed: {
            const int saved = ISS__may_salvage(stack, curve, context, general, code);
            // The curve is deleted and `*out` cleared before the severe report, so the caller's
            // pointer does not stay on a deleted curve.
            if (saved == 2) {
                delete_curve(ISS__node(curve));
                *out = nullptr;
                ERR_report(module_name, file_label, "find_the_curve", ERR_severe, 0,
                           "Failure to complete definition of a curve; MAR_failure");
            }
            if (saved == 1) return '_';
            if (from_terminator) {
                ERR_report(module_name, file_label, "find_the_curve", ERR_warning, 0,
                           "Salvage worked. Adding to result");
                record(curve, *first_hvec(curve->start));
                append(curve);
                *kept = true;
            }
            return limit_type(curve->end);
        }
        case MAR_explore_left_box:
        case MAR_explore_at_boundary:
        case MAR_explore_left_region:
            // Only the start is recorded, as the far end is not at a terminator.
            if (from_terminator) {
                append(curve);
                record(curve, *first_hvec(curve->start));
                *kept = true;
            }
            return code == MAR_explore_left_box ? 'L' : 'B';
        default: return '_';
        }
    }

    // A curve from a terminator branch that ended at a listed terminator.
    void settle_terminator_curve(INTERSECTION_s* curve, bool* kept) const
    {
        hvec* s = first_hvec(curve->start);
        hvec* e = first_hvec(curve->end);
        // Start and end at one point make a loop through the terminator: the point is recorded
        // once, and both limits lose their parameter, each logged before it is changed.
        if (ISS__points_coincide(s->pvec, e->pvec, context->linear)) {
            record(curve, *s);
            DS_log_if_old(ISS__node(curve->start));
            s->t = NULL_DOUBLE;
            DS_log_if_old(ISS__node(curve->end));
            e->t = NULL_DOUBLE;
        } else {
            record(curve, *s);
            record(curve, *e);
        }
        append(curve);
        *kept = true;
    }

    // Marches the branches of the terminator (all, or those at the named
    // branch's point); true when every branch is done and every march ended
    // at a terminator.
    bool march_branches(ISS_supp_terminator* t, int named, const svec* s1, const svec* s2, const char* out_message,
                        const char* in_message) const
    {
        const double linear = context->linear;
        bool answer = true;
        auto taken = [&](int i) {
            // With no named branch all are taken. Otherwise the branches sharing the named one's
            // point are taken together, as several can leave from the same place.
            return named == NULL_INT || ISS__points_coincide(t->branches[i].pvec, t->branches[named].pvec, linear);
        };
        ISS_G_stopping_hvecs(general, context, 0);
        for (int i = 0; i < t->branch_count; ++i) {
            // States are read afresh on each pass, because an earlier march may have ended back at
            // this terminator and marked a later branch done.
            if (!taken(i) || t->states[i] != ISS_branch_leaving) continue;
            INTERSECTION_s* curve = nullptr;
            bool kept = false;
            const hvec branch = t->branches[i];
            const char letter = find_the_curve(&curve, &kept, s1, s2, 'T', &branch);
            if (!kept) delete_curve(ISS__node(curve));
            if (letter == 'B' || letter == 'L') {
                answer = false;
            } else if (letter == 'T') {
                // Ending at a terminator uses up a branch and may list new ones, so the stopping
                // points are rebuilt before the next march.
                ISS_G_stopping_hvecs(general, context, 0);
            } else {
                answer = false;
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, out_message);
            }
            // Marked whatever the letter, so that a branch whose march failed is not tried again.
            mark_done(t, i);
        }
        if (t->analysed < t->branch_count) {
            ISS_G_stopping_hvecs(general, context, 1);
            for (int i = 0; i < t->branch_count; ++i) {
                if (!taken(i) || t->states[i] != ISS_branch_approaching) continue;
                // An approaching branch is marched outwards by reversing a copy and exchanging the
                // surfaces; the listed branch keeps its direction.
                hvec branch = t->branches[i];
                ISS_reverse_hvec(&branch);
                INTERSECTION_s* curve = nullptr;
                bool kept = false;
                const char letter = find_the_curve(&curve, &kept, s2, s1, 'T', &branch);
                if (!kept) {
                    delete_curve(ISS__node(curve));
                } else if (curve->sense != '-') {
                    GDS_flip_sense(ISS__node(curve));
                }
                if (letter == 'B' || letter == 'L') {
                    answer = false;
                } else if (letter == 'T') {
                    ISS_G_stopping_hvecs(general, context, 1);
                } else {
                    answer = false;
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, in_message);
                }
                mark_done(t, i);
            }
        }
        // Branches passed over because of `named` count against the answer: if two of four are
        // analysed the result is false, even when both marches ended at terminators.
        return answer && t->analysed >= t->branch_count;
    }

    // Unites the halves into the results; both halves go.
    void unite_into_results(INTERSECTION_s* forward, INTERSECTION_s* back) const
    {
        node* whole = ISS__unite_charts(ISS__node(forward), ISS__node(back), context->node_kind);
        // When uniting fails nothing is added to the results, yet both halves are still deleted.
        if (whole != nullptr) ISS_append_results(context->lists, whole);
        delete_curve(ISS__node(forward));
        delete_curve(ISS__node(back));
    }

    // A plain point: forward, then backward unless the march settled it.
    bool march_plain_point(svec* s1, svec* s2) const
    {
        const double linear = context->linear;
        ISS_G_stopping_hvecs(general, context, 0);
        INTERSECTION_s* forward = nullptr;
        bool kept = false;
        const char letter = find_the_curve(&forward, &kept, s1, s2, 'L', nullptr);
        if (letter == 'H') {
            append(forward);
            return true;
        }
        // The code below reads the end of a 'B' or 'T' half, so one without an end hvec is given
        // up here. For 'L' the end is not read.
        if ((letter == 'B' || letter == 'T') && first_hvec(forward->end) == nullptr) {
            delete_curve(ISS__node(forward));
            return false;
        }
        // Ends that meet after a boundary stop mean a closed curve, and both limits are retyped to
        // say so. The count above one rules out a single-point chart, whose ends would coincide
        // trivially.
        if (letter == 'B' && chart_count(forward->chart) > 1 &&
            ISS__points_coincide(first_hvec(forward->start)->pvec, first_hvec(forward->end)->pvec, linear)) {
            set_type(forward->start, 'H');
            set_type(forward->end, 'H');
            append(forward);
            return true;
        }
        if (letter != 'B' && letter != 'L' && letter != 'T') {
            delete_curve(ISS__node(forward));
            return false;
        }
        // Rebuilt for the other direction, and after the forward march, so terminators listed by
        // that march can stop this one.
        ISS_G_stopping_hvecs(general, context, 1);
        INTERSECTION_s* back = nullptr;
        bool back_kept = false;
        // Exchanging the svecs makes the march run the opposite way from the same point.
        const char back_letter = find_the_curve(&back, &back_kept, s2, s1, 'L', nullptr);
        if (letter != 'T') {
            unite_into_results(forward, back);
            return false;
        }
        // Copied out now, because unite_into_results deletes the half that holds it.
        const hvec forward_end = in_problem_order(*first_hvec(forward->end), forward, context);
        if (back_letter == 'B' || back_letter == 'L') {
            unite_into_results(forward, back);
            ISS_G_record_end_point(context, stack, &forward_end);
            return false;
        }
        if (back_letter == 'T' && first_hvec(back->end) != nullptr) {
            // The backward half runs on the exchanged surfaces: its end in
            // the problem's order is its own order exchanged back.
            const hvec back_end = in_problem_order(*first_hvec(back->end), back, context);
            unite_into_results(forward, back);
            ISS_G_record_end_point(context, stack, &forward_end);
            // Both halves may reach the same terminator from opposite sides, and then its point is
            // recorded once.
            if (!ISS__points_coincide(forward_end.pvec, back_end.pvec, linear))
                ISS_G_record_end_point(context, stack, &back_end);
            return true;
        }
        // Neither half is kept.
        delete_curve(ISS__node(forward));
        delete_curve(ISS__node(back));
        return true;
    }
};

// The listed terminator with a branch through the point (the branch's index
// in `*named`).
ISS_supp_terminator* terminator_at_point(int* named, ISS_supp_data* general, svec* s1, svec* s2)
{
    *named = NULL_INT;
    const ISS_pvec_pair pair{s1, s2};
    return ISS_terminator_with_branch(named, general, &pair, 2);
}

// Both svecs take the terminator's point and parameters.
void move_to_terminator(svec* s1, svec* s2, const ISS_supp_terminator* t)
{
    // Index 0 goes to the first svec, so the svecs must come in the same surface order as the
    // terminator's point.
    s1->pvec = t->point.pvec;
    s1->u = t->point.u[0];
    s1->v = t->point.v[0];
    s2->pvec = t->point.pvec;
    s2->u = t->point.u[1];
    s2->v = t->point.v[1];
}
}  // namespace

// True means the curves through the point are settled, with no march left open at a box or
// boundary; false covers open ends and the reported failures. A listed terminator takes precedence
// over the conic analysis, and the svecs may be moved onto it.
bool ISS__make_and_add_x(ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack, svec* svec_1,
                         svec* svec_2, box b)
{
    const marcher m{context, general, stack, b};
    // Taken before the analysis is handed the svecs; case 2 uses it to find the terminator that
    // the analysis listed.
    const vector mid = ISS_G_mid_point(svec_1, svec_2);
    int named = NULL_INT;
    if (ISS_supp_terminator* t = terminator_at_point(&named, general, svec_1, svec_2)) {
        if (named != NULL_INT) move_to_terminator(svec_1, svec_2, t);
        return m.march_branches(t, named, svec_1, svec_2, "Peculiar end result in march away from term",
                                "Peculiar end result in march from term");
    }
    hvec out{};
    const int code = ISS__conic_analysis(&out, general, context, stack, svec_1, svec_2);
    switch (code) {
    case 0:
    case 1: return m.march_plain_point(svec_1, svec_2);
    case 2: {
        ISS_supp_terminator* t = ISS_terminator_at_pvec(general, mid);
        if (t == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "Impossible: conic analysis has found terminator NOT corresponding to given svecs AT the "
                       "given svecs!!!!!");
        return m.march_branches(t, NULL_INT, svec_1, svec_2, "Peculiar end result in forwards march",
                                "Peculiar end result in back march");
    }
    // No curve needs marching for this code, so the point counts as settled.
    case 3: return true;
    case 4:
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "initial position lies on tangent curve not found by analysis");
        return false;
    case 5:
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "Quadratically indistinguishable surfaces AND unable to diagnose as manageable case");
        return false;
    case 6:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Conic analysis failure; possibly muddled svecs ?????");
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Internal algorithm is confused : cannot cope with this");
        return false;
    case 7: {
        // The search is repeated because the analysis may have listed a terminator since the first
        // one, and this time a branch of it can pass through the point.
        ISS_supp_terminator* t = terminator_at_point(&named, general, svec_1, svec_2);
        if (t == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "Conic analysis says pvec is anamalous but it's not near a tarminator");
        if (named != NULL_INT) move_to_terminator(svec_1, svec_2, t);
        return m.march_branches(t, named, svec_1, svec_2, "Peculiar end result in forwards march",
                                "Peculiar end result in back march");
    }
    default:
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Internal algorithm is confused : cannot cope with this");
        return false;
    }
}
