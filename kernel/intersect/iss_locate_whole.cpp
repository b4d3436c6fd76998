// Marching a whole curve for the general method: a curve found from one
// point and marched one way is marched from its start the other way, and
// the two halves are united into the whole curve. Every curve made here
// ends in the result or is deleted.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
// Completes a curve of which one half has been marched. A second curve is made at the half's start
// with the two surfaces exchanged, and its march ends with a letter: L for leaving the box, B for
// a boundary, H for closed, T for a terminator, '_' for none of these. That letter, and whether
// the half is already closed, decides whether the halves are united, one is kept or both are
// dropped. Stopping hvecs are set up before the march and reset on each way out after it.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_LOCATE_WHOLE";

// A limit without an hvec makes this false, so an unfinished curve does not pass for closed.
bool ends_coincide(INTERSECTION_s* c, double linear)
{
    const hvec* s = first_hvec(c->start);
    const hvec* e = first_hvec(c->end);
    return s != nullptr && e != nullptr && ISS__points_coincide(s->pvec, e->pvec, linear);
}

// Makes a curve from the pair (svec a on its first surface) and marches it
// until it stops; the letter of its end.
char march_the_curve(INTERSECTION_s** out, ISS_G_context* context, ISS_supp_data* general, ISS_stack* stack,
                     const svec* a, const svec* b, box region)
{
    const double linear = context->linear;
    hvec start{};
    ISS_hvec_of_svec_pair(&start, a, b);
    INTERSECTION_s* curve = GDS_create_intersection(a->surface, b->surface, 'L', &start, '_', nullptr,
                                                    context->node_kind);
    *out = curve;
    explore_output found{};
    const int code = explore(curve, context, region, &found);
    switch (code) {
    case MAR_explore_left_box: return 'L';
    case MAR_explore_closed: return 'H';
    case MAR_explore_at_boundary:
    case MAR_explore_left_region: return 'B';
    case MAR_explore_at_stop: {
        // If the march left no hvec in the end limit, the start point is used for the branch
        // lookup.
        const hvec end = first_hvec(curve->end) != nullptr ? *first_hvec(curve->end) : start;
        int index = NULL_INT;
        ISS_supp_terminator* t = open_branch_at(&index, general, end.pvec, linear);
        if (t == nullptr) {
            ERR_report(module_name, file_label, "march_the_curve", ERR_mild_internal, 0,
                       "Stopping hvec $h has not been located in lists", end);
            return '_';
        }
        // The branch that stopped the march is now used up; marking it keeps later lookups from
        // matching it again.
        mark_done(t, index);
        // The terminator's hvec is put into this curve's surface order first, since the curve may
        // have been made with the surfaces exchanged.
        end_with_terminator(curve, in_curve_order(t->point, curve, context), end, context->node_kind);
        return 'T';
    }
    case MAR_explore_at_terminator: {
        // A terminator limit holds the terminator first and the approach point second. The
        // approach point identifies which branch the curve came in on.
        const hvec* approach_hvec = second_hvec(curve->end);
        const vector approach = approach_hvec != nullptr ? approach_hvec->pvec : found.end.pvec;
        hvec point = found.end;
        // The march reports in the curve's surface order. The end point and its branches are
        // exchanged together before the terminator is processed in the problem's order.
        if (curve->surface[0] == context->surface_2) {
            ISS_reverse_hvec(&point);
            for (int i = 0; i < found.n_branches; ++i) ISS_reverse_hvec(&found.branches[i]);
        }
        ISS__process_terminator(general, context, stack, &point, found.n_branches, found.branches, region);
        int index = NULL_INT;
        // The search is limited to terminators at this point, so a nearby branch of another
        // terminator is not taken for the one just used.
        ISS_supp_terminator* t = open_branch_at(&index, general, approach, linear, &point.pvec);
        mark_done(t, index);
        ISS_G_stopping_hvecs(general, context, 0);
        return 'T';
    }
    case MAR_explore_singular:
    case MAR_explore_failed:
        if (ISS__may_salvage(stack, curve, context, general, code) == 2) {
            delete_curve(ISS__node(curve));
            *out = nullptr;
            ERR_report(module_name, file_label, "march_the_curve", ERR_severe, 0,
                       "Failure to complete definition of a curve; MAR_failure");
        }
        // After a salvage the letter is the type the end limit now has, or '_' if there is no end.
        return limit_type(curve->end);
    default: return '_';
    }
}
}  // namespace

// Stores the pair with the surface_1 svec first, whichever way round the caller gives it. New
// svecs are made from the values, so the caller may pass locals, as ISS__locate_whole_curve does.
void ISS__add_isolated_start_pair(ISS_G_context* context, ISS_stack* stack, const svec* svec_1, const svec* svec_2)
{
    const bool natural = svec_1->surface == context->surface_1;
    const svec* a = natural ? svec_1 : svec_2;
    const svec* b = natural ? svec_2 : svec_1;
    svec* s1 = QCU_new_svec(a->surface, a->pvec, a->u, a->v);
    svec* s2 = QCU_new_svec(b->surface, b->pvec, b->u, b->v);
    const int side = 4;
    ISS__append_pairs(&context->lists->isolated_points, ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side));
}

node* ISS__locate_whole_curve(ISS_supp_terminator** met, ISS_G_context* context, ISS_supp_data* general,
                              ISS_stack* stack, node* half_node, char, char, box b)
{
    *met = nullptr;
    INTERSECTION_s* half = as_intersection(half_node);
    if (half == nullptr || first_hvec(half->start) == nullptr) return half_node;
    const double linear = context->linear;
    // A half is closed when start and end are one limit, or when it ended on a boundary back at
    // its start point.
    bool closed = half->start == half->end && half->start != nullptr;
    if (limit_type(half->end) == 'B' && ends_coincide(half, linear)) closed = true;

    const hvec& s = *first_hvec(half->start);
    const svec a{half->surface[0], s.pvec, s.u[0], s.v[0]};
    const svec c{half->surface[1], s.pvec, s.u[1], s.v[1]};
    const bool same_order = context->surface_1 == half->surface[0];

    ISS_G_stopping_hvecs(general, context, 1);
    INTERSECTION_s* back = nullptr;
    // Passing c before a exchanges the surfaces, which reverses the direction of march from the
    // same start.
    char letter = march_the_curve(&back, context, general, stack, &c, &a, b);
    if ((letter == 'T' || letter == 'B') && first_hvec(back->end) == nullptr) letter = '_';

    INTERSECTION_s* result = nullptr;
    bool abandon = false;
    // Joins both charts into a new curve and deletes the two halves, so neither may be read
    // afterwards.
    auto unite = [&]() {
        node* whole = ISS__unite_charts(half_node, ISS__node(back), context->node_kind);
        if (whole != nullptr && !same_order) GDS_flip_sense(whole);
        delete_curve(half_node);
        delete_curve(ISS__node(back));
        return as_intersection(whole);
    };
    auto take_back = [&]() {
        // The flip condition is the opposite of the one in unite because back has its surfaces in
        // the reverse order of half.
        if (same_order) GDS_flip_sense(ISS__node(back));
        return back;
    };
    switch (letter) {
    case 'B':
    case 'L':
        if (letter == 'B' && ends_coincide(back, linear)) {
            if (closed) {
                // Both marches came straight back to the start, so there is no curve to keep.
                abandon = true;
            } else {
                set_type(half->start, 'B');
                result = half;
                delete_curve(ISS__node(back));
            }
        } else if (!closed) {
            result = unite();
        } else if (!ends_coincide(back, linear)) {
            delete_curve(half_node);
            set_type(back->end, 'B');
            result = take_back();
        } else {
            abandon = true;
        }
        break;
    case 'H': delete_curve(half_node); result = take_back(); break;
    case 'T': {
        // The point is copied out now because uniting deletes back. It is then reversed into
        // half's order. If half runs surface_1, surface_2, that is already the problem's order; if
        // half runs surface_2, surface_1, the second reversal below restores the problem's order.
        hvec point = *first_hvec(back->end);
        ISS_reverse_hvec(&point);
        if (closed) {
            delete_curve(half_node);
            result = take_back();
        } else {
            result = unite();
        }
        const hvec ordered = same_order ? point : *ISS_reverse_hvec(&point);
        ISS_G_record_end_point(context, stack, &ordered);
        *met = ISS_terminator_at_pvec(general, ordered.pvec);
        break;
    }
    default:
        // Neither half is kept: both go.
        delete_curve(half_node);
        delete_curve(ISS__node(back));
        ISS_G_stopping_hvecs(general, context, 0);
        return nullptr;
    }
    if (abandon) {
        // With pe set, the start point is kept as an isolated point although its curve is dropped.
        if (context->pe) ISS__add_isolated_start_pair(context, stack, &a, &c);
        delete_curve(half_node);
        delete_curve(ISS__node(back));
        ISS_G_stopping_hvecs(general, context, 0);
        return nullptr;
    }
    // Ends that meet make the curve closed, type H at both. A terminator end keeps its type even
    // when the points coincide.
    if (result != nullptr && limit_type(result->start) != 'T' && limit_type(result->end) != 'T' &&
        ends_coincide(result, linear)) {
        set_type(result->start, 'H');
        set_type(result->end, 'H');
    }
    ISS_G_stopping_hvecs(general, context, 0);
    return ISS__node(result);
}
