// Extension of intersection curves beyond their ends. An "L" or "B" end is
// marched on with the exploration march, by a share of the curve's
// parameter range, towards a named point or out to the caller's box, and
// the new piece is appended to the curve; a terminator lying in the box is
// first re-intersected through the curve's middle.
//
// Invariants:
// - Every new node is made in a temporary frame of its own step, cleared on
//   every way out of that step; only what is appended stays with the curve.
// - A limit is logged before its type changes. An end that starts an
//   extension becomes "L"; when it gets no piece after all, its old type is
//   put back.
// - An end whose piece could not be appended counts as changed and not
//   clean, so that the answer says the curve could not be extended freely
//   (4 to 6) rather than that there was nothing to do.
// - A "B" end that the march cannot leave at all keeps its limit and counts
//   as changed and not clean, as a refused append does.
// - A "T" end is never marched; only the fresh intersection moves it.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_EXTEND";
constexpr const char* routine = "MAR_extend_intersection";

// Nodes the intersector makes for us go into the current temporary frame.
constexpr int temporary_storage = 3;
// `CNS_append_curve` answers.
constexpr int append_done = 0;
constexpr int append_failed = 2;

// What happened at one end.
struct end_outcome {
    bool changed = false;
    bool unfinished = false;  // reached neither its point nor the box cleanly
};

bool coincide(vector a, vector b) { return MAR__points_coincide(a, b, RES_linear()); }

// A limit with at least one hvec, or null.
LIMIT_s* readable(LIMIT_s* limit) { return limit != nullptr && DS_variable_length(limit) >= 1 ? limit : nullptr; }

const hvec& first_hvec(LIMIT_s* limit) { return GDS_hvecs(limit->hvec)[0]; }

void set_limit_type(LIMIT_s* limit, char type)
{
    if (limit->type == type) return;
    DS_log_if_old(reinterpret_cast<node*>(limit));
    limit->type = type;
}

// Whether a limit of the new curve differs from the old one (the type and
// point the old limit had): another type, or the same type more than
// `RES_linear` away.
bool limit_moved(LIMIT_s* now, char old_type, vector old_point)
{
    now = readable(now);
    if (now == nullptr) return false;
    return now->type != old_type || !coincide(first_hvec(now).pvec, old_point);
}

// The hvec an extension starts from: the limit's first point with its
// tangent (turned round for the start), no curve parameter, and the
// surfaces' parameters (exchanged for the start). False when the limit may
// not be extended: not "L" or "B", or no amount and its point outside the
// box. Otherwise the limit becomes "L" (logged).
bool extend_hvec(hvec* out, LIMIT_s* limit, box b, int amount, bool at_start)
{
    limit = readable(limit);
    if (limit == nullptr || (limit->type != 'L' && limit->type != 'B')) return false;
    if (amount < 1 && !COI_pvec_in_box(first_hvec(limit).pvec, b, NULL_DOUBLE)) return false;
    set_limit_type(limit, 'L');
    *out = first_hvec(limit);
    out->t = NULL_DOUBLE;
    if (at_start) {
        if (!vector_is_null(out->tangent)) out->tangent = -out->tangent;
        MAR__swap_hvec_surfaces(out);
    }
    return true;
}

// Whether the limit is a terminator inside the box that the surfaces'
// local analysis allows to be intersected afresh.
bool extend_terminator_in_box(LIMIT_s* limit, INTERSECTION_s* curve, box b)
{
    limit = readable(limit);
    if (limit == nullptr || limit->type != 'T') return false;
    const vector p = first_hvec(limit).pvec;
    if (!COI_pvec_in_box(p, b, NULL_DOUBLE)) return false;
    cvec at{};
    QCU_set_cvec(&at, reinterpret_cast<node*>(curve), p, NULL_DOUBLE);
    svec on_first{}, on_second{};
    if (QCS_svec_from_cvec(&on_first, curve->surface[0], &at) != 0) return false;
    if (QCS_svec_from_cvec(&on_second, curve->surface[1], &at) != 0) return false;
    return ISS_classify_pvec(&on_first, &on_second) == 0;
}

// Surfaces whose points get their parameters before they serve as a stop.
bool parameterised_kind(node* surface, bool under_offset)
{
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case B_SURFACE_nt: return true;
    case PE_SURF_nt: return !under_offset;
    case OFFSET_SURF_nt: {
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        return !under_offset && base != nullptr && parameterised_kind(base, true);
    }
    default: return false;
    }
}

// The stop hvec of a named point on the two surfaces (in the new curve's
// order): the point with the surfaces' parameters where they can be had.
hvec stop_hvec(vector point, node* first, node* second)
{
    hvec h{};
    h.pvec = point;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    node* surfaces[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
        svec s{};
        QCU_set_svec(&s, surfaces[k], point, NULL_DOUBLE, NULL_DOUBLE);
        if (parameterised_kind(surfaces[k], false)) QSU_parameterise_svec(&s);
        h.u[k] = s.u;
        h.v[k] = s.v;
    }
    return h;
}

// A terminator in the box: the curve intersected afresh through its middle
// within the box, and that curve appended. Gives up quietly when the
// middle has no svecs; "Strange return from ISS_intersect_at_pvec" when
// the intersector does not answer with an intersection curve.
void intersect_afresh(end_outcome* start, end_outcome* end, INTERSECTION_s* curve, box b)
{
    node* as_node = reinterpret_cast<node*>(curve);
    cvec first{}, last{}, middle{};
    CNS_bound_whole_curve(&first, &last, as_node);
    if (QCU_mid_cvec(&middle, &first, &last, 0) == 4) return;
    svec on_first{}, on_second{};
    if (QCS_svec_from_cvec(&on_first, curve->surface[0], &middle) != 0) return;
    if (QCS_svec_from_cvec(&on_second, curve->surface[1], &middle) != 0) return;

    DS_temp_scope frame;
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code = ISS_intersect_at_pvec(&results, &isolated, &terminators, &on_first, &on_second, b,
                                           temporary_storage);
    node* fresh = results.start != nullptr ? results.start->curve : nullptr;
    if (code != 0 || fresh == nullptr || DS_node_type(fresh) != INTERSECTION_nt) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Strange return from ISS_intersect_at_pvec");
        return;
    }
    auto* found = reinterpret_cast<INTERSECTION_s*>(fresh);
    // Only a plain or boundary end counts as moved by the fresh curve.
    const auto moved = [](LIMIT_s* old, LIMIT_s* now) {
        old = readable(old);
        if (old == nullptr || (old->type != 'L' && old->type != 'B')) return false;
        return limit_moved(now, old->type, first_hvec(old).pvec);
    };
    start->changed = moved(curve->start, found->start);
    end->changed = moved(curve->end, found->end);
    if (CNS_append_curve(as_node, fresh) == append_failed) {
        // What would have moved did not: not clean.
        start->unfinished = start->unfinished || start->changed;
        end->unfinished = end->unfinished || end->changed;
    }
}

// One end's extension: from the limit's hvec on the curve's surfaces
// (exchanged and with the sense flipped at the start), explored within the
// box up to the budget or to the point, and appended to the curve.
void extend_end(end_outcome* outcome, INTERSECTION_s* curve, bool at_start, box b, int amount, const vector* point,
                const interval& range)
{
    LIMIT_s* limit = readable(at_start ? curve->start : curve->end);
    if (limit == nullptr) return;
    const char old_type = limit->type;
    const vector old_point = first_hvec(limit).pvec;
    hvec from{};
    if (!extend_hvec(&from, limit, b, amount, at_start)) return;

    // The end gets no piece after all: its old type comes back.
    const auto no_piece = [&] {
        LIMIT_s* now = at_start ? curve->start : curve->end;
        if (now == limit) set_limit_type(limit, old_type);
    };
    if (point != nullptr && coincide(*point, old_point)) {
        no_piece();
        return;
    }
    const double budget = amount > 0 && !interval_is_null(range) && range.high != NULL_DOUBLE
                              ? (range.high - range.low) * amount * 0.01
                              : NULL_DOUBLE;

    DS_temp_scope frame;
    node* first = curve->surface[at_start ? 1 : 0];
    node* second = curve->surface[at_start ? 0 : 1];
    INTERSECTION_s* piece = GDS_create_intersection(first, second, 'L', &from, '_', nullptr, DS_temporary);
    if (at_start) GDS_flip_sense(reinterpret_cast<node*>(piece));

    int explored = MAR_explore_failed;
    if (point == nullptr) {
        explored = MAR_explore(explore_args{nullptr, piece, b, 0, nullptr, 1, 1, budget});
    } else {
        const hvec stop = stop_hvec(*point, first, second);
        explored = MAR_explore(explore_args{nullptr, piece, b, 1, &stop, 1, 1, budget});
        if (explored != MAR_explore_at_stop) outcome->unfinished = true;
    }
    if (explored == MAR_explore_failed) {
        if (!ISS_recover_intersection_march(piece, temporary_storage)) {
            no_piece();
            // An end cut at a boundary that the walk cannot leave keeps its
            // limit, but the curve does not reach on from there: the answer
            // must not say that there was nothing to do.
            if (old_type == 'B') outcome->changed = outcome->unfinished = true;
            return;
        }
        outcome->unfinished = true;
    }
    if (!outcome->changed) outcome->changed = limit_moved(piece->end, old_type, old_point);
    const int appended = CNS_append_curve(reinterpret_cast<node*>(curve), reinterpret_cast<node*>(piece));
    if (appended == append_done) return;
    no_piece();
    if (appended == append_failed) {
        outcome->changed = true;
        outcome->unfinished = true;
    }
}

}  // namespace

int MAR__extension_result(const MAR_extension_end& start, const MAR_extension_end& end)
{
    if (start.changed && end.changed) {
        if (start.type != end.type) return start.type == 'L' ? 5 : 4;
        return start.clean && end.clean ? 3 : 6;
    }
    if (start.changed) return start.clean ? 1 : 4;
    if (end.changed) return end.clean ? 2 : 5;
    return 0;
}

int MAR_extend_intersection(INTERSECTION_s* curve, box b, int start_amount, int end_amount, const vector* start_point,
                            const vector* end_point)
{
    interval range = null_interval;
    if (start_amount > 0 || end_amount > 0) QCU_intersection_interval(&range, NULL_INT, curve);

    end_outcome start{}, end{};
    if (start_point == nullptr && end_point == nullptr &&
        (extend_terminator_in_box(curve->start, curve, b) || extend_terminator_in_box(curve->end, curve, b)))
        intersect_afresh(&start, &end, curve, b);

    extend_end(&start, curve, true, b, start_amount, start_point, range);
    extend_end(&end, curve, false, b, end_amount, end_point, range);

    const auto summary = [](LIMIT_s* limit, const end_outcome& outcome) {
        limit = readable(limit);
        const char type = limit != nullptr ? limit->type : '\0';
        return MAR_extension_end{outcome.changed, type == 'L' && !outcome.unfinished, type};
    };
    return MAR__extension_result(summary(curve->start, start), summary(curve->end, end));
}
