// Boundary curves lying in the other surface: the curve is marched while
// the angle between the two surfaces is watched, the terminators where they
// turn tangent are recorded, and the pieces between them become boundary
// pieces oriented along the intersection. A curve along which the surfaces
// touch is cut at its tangent singularities instead.
//
// Invariants: every boundary piece owns a copy of the curve (the caller's
// node is never changed); a piece runs along N1 x N2 unless the surfaces
// touch along it; no piece is shorter than the tolerance, but for the one
// piece of a closed curve cut at its seam; the march's monitor hunts at
// most three times per marched point.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss_boundary.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BOUNDARY_CURVES";

// One terminator candidate found along the curve.
struct hunt_item {
    // The hunter's full answer is kept, since ISS2_append_bdry_curve later reads the branches as
    // well as the point.
    REL_terminator_s found;
    hunt_item* next;
};

// State carried from one marched point to the next. obtain_terms sets the surfaces, the curve's
// ends, the stack and the silhouette flag; the rest starts at zero, which makes the chain empty
// and the first call of monitor point 1.
struct monitor_data {
    // Set while the magnitude is falling from point to point and cleared by a hunt, so that a
    // later rise shows a minimum has just been passed.
    unsigned char near_tangent;
    hunt_item* chain;
    node* surface_1;
    node* surface_2;
    cvec* start;
    cvec* end;
    // Size of N1 x N2 at the last accepted point, or of the distance gradient when one surface is
    // a silhouette.
    double previous_magnitude;
    // Component of N1 x N2 along the march at the last accepted point; its sign tells whether the
    // march ran with or against the intersection direction. It stays 0 for a silhouette.
    double previous_value;
    ISS_stack* stack;
    int points;
    cvec previous_point;
    bool silhouette;
};

bool is_silhouette(node* s) { return DS_node_type(s) == SILH_SURF_nt; }

// The same terminator is often reached from several marched points, so candidates are compared by
// position before they join the chain.
bool point_in_hunt_list(const ISS_stack* stack, const hunt_item* chain, vector p)
{
    for (const hunt_item* h = chain; h != nullptr; h = h->next)
        if (ISS2_within(stack, h->found.hvec.pvec, p)) return true;
    return false;
}

// Hunts a terminator from the point; true when a new candidate joined the
// chain.
bool hunt_terminator(monitor_data* m, const cvec& point, double size)
{
    hvec estimate = GDS_bare_hvec(point.pvec);
    REL_terminator_s found{};
    // A size of 0 or less is passed on as null. A hunt whose branches failed still counts, because
    // the point alone is enough to cut the curve.
    const int hunt = REL_terminator_hunter(&found, m->surface_1, m->surface_2, estimate,
                                           size > 0.0 ? size : NULL_DOUBLE, true, null_vector, false);
    if (hunt != REL_hunt_found && hunt != REL_hunt_found_branch_failed) return false;
    // A duplicate returns false just as an empty hunt does, so monitor goes on to its next
    // starting point in both cases.
    if (point_in_hunt_list(m->stack, m->chain, found.hvec.pvec)) return false;
    cvec foot{};
    // The terminator must also be found on the curve between start and end, or it could not serve
    // as a cut point. The foot itself is not kept.
    if (!COI_pvec_cvecs(&foot, found.hvec.pvec, m->start, m->end, NULL_DOUBLE)) return false;
    auto* item = static_cast<hunt_item*>(DS_alloc(int(sizeof(hunt_item)), 2, nullptr));
    item->found = found;
    item->next = nullptr;
    hunt_item** tail = &m->chain;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = item;
    return true;
}

// Watches one marched point. It measures how far the surfaces are from tangency there, compares
// that with the previous point, and hunts a terminator at the second point, at a change of sign,
// just after a minimum, or at the end of the curve. Evaluation failures stop the march, leaving
// the candidates already chained in place.
int monitor(MAR_controls*, MAR_step** ring, void* data)
{
    auto* m = static_cast<monitor_data*>(data);
    const MAR_step* step = ring[0];
    cvec* at = step->cvec;
    ++m->points;
    svec s1{}, s2{};
    if (QCS_svec_from_cvec(&s1, m->surface_1, at) == 2 || QCS_svec_from_cvec(&s2, m->surface_2, at) == 2) {
        ERR_report(module_name, file_label, "monitor", ERR_warning, 0, "Cant make svec from cvec");
        return MAR_stop;
    }
    double magnitude = 0.0, value = 0.0;
    // The gradient of the silhouette's distance function stands in for the cross product of the
    // normals. As value stays 0 here, no sign change can be seen, and hunts between the second
    // point and the end depend on minima of the magnitude alone.
    if (m->silhouette) {
        node* silh = is_silhouette(m->surface_1) ? m->surface_1 : m->surface_2;
        char exact = 0;
        double distance = 0.0;
        vector gradient{};
        if (QSU_distance(&exact, &distance, &gradient, nullptr, silh, at->pvec, 1, NULL_DOUBLE) >= 3) {
            ERR_report(module_name, file_label, "monitor", ERR_warning, 0, "Can't eval grad on silhouette");
            return MAR_stop;
        }
        magnitude = std::sqrt(dot(gradient, gradient));
    } else {
        vector n1{}, n2{};
        if (QSU_normal(&n1, &s1, true) != 0 || QSU_normal(&n2, &s2, true) != 0) {
            ERR_report(module_name, file_label, "monitor", ERR_warning, 0, "Cannot obtain normal");
            return MAR_stop;
        }
        const vector c = cross(n1, n2);
        magnitude = std::sqrt(dot(c, c));
        // Passing through a tangency can reverse N1 x N2 while the march keeps its direction, so
        // this product changes sign. A null tangent gives 0, which counts as no change.
        value = vector_is_null(step->tangent) ? 0.0 : dot(step->tangent, c);
    }
    const cvec here = *at;
    // Each accepting path stores its values, so that the next call compares neighbouring points. A
    // path that left this out would make the sign and minimum tests span more than one step.
    auto store = [&] {
        m->previous_magnitude = magnitude;
        m->previous_value = value;
        m->previous_point = here;
    };
    // The first point has no predecessor to compare with, so it is only recorded.
    if (m->points == 1) {
        m->near_tangent = 1;
        store();
        return MAR_accept;
    }
    // The end reached early stops the march.
    if (m->points == 2 && ISS2_within(m->stack, here.pvec, m->end->pvec) &&
        !ISS2_within(m->stack, here.pvec, m->start->pvec))
        return MAR_stop;
    // On a closed curve the seam counts as the end too, since both ends coincide there.
    const bool at_end = ISS2_within(m->stack, here.pvec, m->end->pvec);
    // No hunt while the sign holds and no minimum has been passed. For magnitudes 0.5, 0.4, 0.2,
    // 0.3 of one sign, the second point hunts and clears near_tangent, the third only sets it
    // because 0.2 is below 0.4, and the fourth hunts because 0.3 is no longer falling.
    if (m->points > 2 && value * m->previous_value >= 0.0 &&
        (!m->near_tangent || magnitude < m->previous_magnitude) && !at_end) {
        if (magnitude < m->previous_magnitude) m->near_tangent = 1;
        store();
        return MAR_accept;
    }
    const double size = step->length;
    bool added = hunt_terminator(m, here, size);
    const bool kept_sign = (value > 0.0 && m->previous_value > 0.0) || (value < 0.0 && m->previous_value < 0.0);
    // With the sign kept, the minimum may lie nearer the previous point, so that point is tried
    // even after a success. With the sign changed, one success is enough. The hunt stands first in
    // the expression because the other order would skip it once added is true.
    if (!added || kept_sign) added = hunt_terminator(m, m->previous_point, size) || added;
    // A sign change, say from 0.3 to -0.2, means a tangency lies between the two points. If
    // neither end led to a new one, the middle is tried with half the step as its size.
    if (!added && value * m->previous_value < 0.0) {
        cvec mid{};
        cvec from = m->previous_point, to = here;
        if (QCU_mid_cvec(&mid, &from, &to, 0) != 4) hunt_terminator(m, mid, 0.5 * size);
    }
    m->near_tangent = 0;
    store();
    return MAR_accept;
}

// The terminator candidates along the bounded curve (null when none).
hunt_item* obtain_terms(ISS_stack* stack, node* surface_1, node* surface_2, cvec* start, cvec* end)
{
    // Zeroed so that the counters and the chain start empty.
    monitor_data m{};
    m.surface_1 = surface_1;
    m.surface_2 = surface_2;
    m.start = start;
    m.end = end;
    m.stack = stack;
    m.silhouette = is_silhouette(surface_1) || is_silhouette(surface_2);
    // A straight or gently curved piece would be marched in one step, from
    // which no terminator is ever hunted: the step is kept below a seventh
    // of the chord.
    const vector chord = end->pvec - start->pvec;
    const double chord_length = std::sqrt(dot(chord, chord));
    // A chord of 14 gives steps of at most 2. A closed curve has a null chord, from which no
    // useful step follows, so it gets no limit here.
    const double max_step = chord_length > stack->linear ? chord_length / 7.0 : NULL_DOUBLE;
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, max_step, 0, m.silhouette ? 0 : 1};
    MAR_result_request result_request{};
    MAR_step_request request{};
    // monitor reads the tangent and the length of each step, so both must be requested.
    request.tangent = 1;
    request.length = 1;
    request.parameter = 1;
    MAR_result result{};
    cvec from = *start, to = *end;
    MAR_control(&result, &from, &to, &controls, &result_request, &request, monitor, &m);
    // A stop asked for by monitor is accepted like an arrival at the end, and the candidates
    // chained until then are returned. With another status they are given up and the curve is
    // treated as having none.
    if (result.status != MAR_stopped_at_end && result.status != MAR_stopped_by_external) {
        ERR_report(module_name, file_label, "obtain_terms", ERR_mild_internal, 0,
                   "March looking for terminators aborted improperly");
        return nullptr;
    }
    return m.chain;
}

// Surface kinds for which branches leaving along a boundary are looked at. An offset qualifies
// through the surface directly under it, but only if that is one of the listed kinds: an offset of
// a PE_SURF_nt or of another offset does not.
bool runs_along_boundary_kind(node* surface)
{
    int type = DS_node_type(surface);
    auto listed = [](int t) {
        return t == PARASURF_nt || t == SWEPT_SURF_nt || t == SPUN_SURF_nt || t == CPS_nt || t == B_SURFACE_nt;
    };
    if (listed(type) || type == PE_SURF_nt) return true;
    if (type != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return under != nullptr && listed(DS_node_type(under));
}

// The supplementary terminator at the point, first of the list.
ISS_supp_terminator* terminator_near(ISS_supp_data* supp, vector p)
{
    // Coincidence is judged by the general linear precision here, not by the stack's tolerance.
    const double linear = RES_linear();
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        if (ISS__points_coincide(t->point.pvec, p, linear)) return t;
    return nullptr;
}
}  // namespace

// A value beyond a bound by no more than the angular precision still counts as inside. If that
// precision were 0.01, then for the range 0 to 1 the value 1.005 would be inside and 1.02 outside.
bool ISS2_parm_outside(double x, double low, double high)
{
    const double a_tol = RES_angular();
    return (x < low && low - x > a_tol) || (x > high && x - high > a_tol);
}

// True when the surfaces are tangent at the cvec, or when an svec or normal cannot be had there,
// so callers treat both alike. Otherwise false, and the flag is raised to 1 if the curve runs
// against N1 x N2. The flag is never cleared here, so the caller must set it to 0 beforehand.
bool ISS2_bdry_sense(unsigned char* flag, node* surface_1, node* surface_2, cvec* c)
{
    svec s1{}, s2{};
    if (QCS_svec_from_cvec(&s1, surface_1, c) == 2 || QCS_svec_from_cvec(&s2, surface_2, c) == 2) return true;
    vector n1{}, n2{};
    if (QSU_normal(&n1, &s1, true) != 0 || QSU_normal(&n2, &s2, true) != 0) return true;
    const vector d = cross(n1, n2);
    const double a_tol = RES_angular();
    // Both sides are squared, which saves the root. Below this size the cross product has no
    // reliable direction to orient by.
    if (dot(d, d) <= a_tol * a_tol) return true;
    // A flag that is already set skips the tangent evaluation, which suits callers that want only
    // the tangency answer.
    if (*flag == 0) {
        vector t{};
        cvec at = *c;
        if (QCU_tangent(&t, &at) == 0 && dot(t, d) < 0.0) *flag = 1;
    }
    return false;
}

ISS2_bdry_curve* ISS2_make_bdry_curve(node* curve, cvec* first, bool first_special, cvec* second,
                                      bool second_special, bool tangent, node* surface_1, node* surface_2,
                                      ISS2_bdry_curve* next)
{
    // The ends are copied because their curve and parameter are rewritten below, while the
    // caller's cvecs also bound the neighbouring pieces.
    auto* a = static_cast<cvec*>(DS_alloc(int(sizeof(cvec)), 2, nullptr));
    auto* b = static_cast<cvec*>(DS_alloc(int(sizeof(cvec)), 2, nullptr));
    *a = *first;
    *b = *second;
    unsigned char reverse = 0;
    if (!tangent) {
        // The direction is taken at the middle of the piece, since its ends are often terminators,
        // where N1 x N2 vanishes. This has to come before the copy is made, while both cvecs still
        // refer to the original curve. If no middle is found, the curve keeps its direction.
        const bounded_curve piece = CNS_bcurve_of_cvecs(a, b);
        cvec mid{};
        if (QCU_mid_cvec(&mid, const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end), 0) != 4)
            ISS2_bdry_sense(&reverse, surface_1, surface_2, &mid);
    }
    // Flipping the sense of the original would turn the other pieces cut from it, so only the copy
    // is flipped.
    node* copy = GDS_plagiarize(curve, DS_node_permanence(curve));
    if (reverse) GDS_flip_sense(copy);
    a->curve = b->curve = copy;
    // The parameters were found on the original curve and are dropped, as the copy may run the
    // other way.
    a->t = b->t = NULL_DOUBLE;
    auto* record = static_cast<ISS2_bdry_curve*>(DS_alloc(int(sizeof(ISS2_bdry_curve)), 2, nullptr));
    record->curve = copy;
    // A reversed piece exchanges its ends together with their special flags. A piece from a plain
    // start to a special end becomes first_special true and second_special false, with the first
    // cvec at the old end.
    record->first = reverse ? b : a;
    record->second = reverse ? a : b;
    record->tangent = tangent;
    record->first_special = reverse ? second_special : first_special;
    record->second_special = reverse ? first_special : second_special;
    record->processed = 0;
    record->next = next;
    return record;
}

// Marks as analysed the branches of a terminator inside the curve that run along the boundary but
// leave the range low to high. The index picks the surface's own parameters in each branch, 0 for
// the frame's first surface and 1 for the second.
void ISS2_mark_outward_branches(ISS_supp_terminator* terminator, ISS_stack* stack, cvec* start, cvec* end,
                                node* surface, double low, double high, bool u_runs, int index)
{
    // A null low means the caller has no range to test against, and a null terminator means the
    // lookup by position found nothing.
    if (low == NULL_DOUBLE || terminator == nullptr || !runs_along_boundary_kind(surface)) return;
    if (ISS2_within(stack, terminator->point.pvec, start->pvec) || ISS2_within(stack, terminator->point.pvec, end->pvec))
        return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // Only the running parameter is tested, and only if the surface is bounded at both of its ends
    // in that direction.
    const bool u_test = space.u_start == QSU_bounded && space.u_end == QSU_bounded && u_runs;
    const bool v_test = space.v_start == QSU_bounded && space.v_end == QSU_bounded && !u_runs;
    if (!u_test && !v_test) return;
    for (int i = 0; i < terminator->branch_count && terminator->analysed < terminator->branch_count; ++i) {
        if (terminator->states[i] == ISS_branch_analysed) continue;
        const hvec& branch = terminator->branches[i];
        const double along = u_test ? branch.u[index] : branch.v[index];
        // For a range of 0 to 2, a branch at 1.5 stays open and one at 2.3 goes on to the curve
        // test.
        if (along == NULL_DOUBLE || !ISS2_parm_outside(along, low, high)) continue;
        REL_cu_est_s estimate{};
        cvec foot{};
        int code = 0;
        if (REL_est_parm_on_curve(&estimate, start->curve, branch.pvec) == nullptr ||
            !REL_to_curve(&foot, &code, REL_orthogonal, &estimate, 0))
            continue;
        // Being outside the range is not enough: the branch point must also lie on the boundary's
        // curve. The foot is sought on the curve without its bounds, so that points past its ends
        // can be matched.
        if (ISS2_within(stack, foot.pvec, branch.pvec)) ISS__mark_branch(terminator, i);
    }
}

// Splits a boundary lying in the other surface into pieces and appends them to the list. It first
// decides whether the surfaces touch all along the curve, then collects cut points accordingly,
// sorts them along the curve, and makes a piece for each gap that is not empty.
void ISS2_append_bdry_curve(ISS2_bdry_curve** list, ISS_supp_data* terminators, ISS_stack* stack, cvec* start,
                            cvec* end, node* surface, double low, double high, bool u_runs)
{
    ISS_frame* frame = stack->top;
    // The frame's order of surfaces is used throughout, whichever one owns the boundary, because
    // N1 x N2 changes sign if they are exchanged.
    node* surface_1 = frame->surface_1;
    node* surface_2 = frame->surface_2;
    const int index = surface == surface_2 ? 1 : 0;
    const bool closed = ISS2_within(stack, start->pvec, end->pvec);

    // 1. Tangent at both ends, and then all along?
    unsigned char flag = 0;
    // Only the tangency answers matter here; each piece settles its own direction when it is made.
    const bool tangent_at_start = ISS2_bdry_sense(&flag, surface_1, surface_2, start);
    const bool tangent_at_end = ISS2_bdry_sense(&flag, surface_1, surface_2, end);
    bool tangent_curve = false;
    if (tangent_at_start && tangent_at_end) {
        // Tangency at both ends is taken as tangency throughout until an interior sample disproves
        // it. Without a usable parameter range the assumption stands.
        tangent_curve = true;
        cvec s = *start, e = *end;
        const interval range = QCU_parameterise_b_curve(&s, &e);
        if (range.low != NULL_DOUBLE && range.high != NULL_DOUBLE && range.high > range.low) {
            // Four interior samples: a range of 0 to 10 gives 2, 4, 6 and 8. A sample that cannot
            // be evaluated is passed over.
            const double step = 0.2 * (range.high - range.low);
            for (int i = 1; i < 5; ++i) {
                cvec sample{};
                if (QCU_cvec_at_parm(&sample, nullptr, 0, range.low + i * step, start->curve) >= 3) continue;
                // Set beforehand so that no curve tangent is worked out for the sample.
                unsigned char unused = 1;
                if (!ISS2_bdry_sense(&unused, surface_1, surface_2, &sample)) {
                    tangent_curve = false;
                    break;
                }
            }
        }
    }

    // 2. The cut points.
    int k = 0;
    cvec** cuts = nullptr;
    if (tangent_curve) {
        int count = 0;
        cvec s = *start, e = *end;
        cvec** sings = ISS_get_tangent_sings(&count, &s, &e, surface_1, surface_2);
        // The terminators made hold their svecs in the frame's order, whichever
        // surface the boundary belongs to: none is to be reversed.
        if (count > 0 && ISS2_tangent_sing_terminators(terminators, stack, sings, count, surface_1, file_label,
                                                       "ISS2_append_bdry_curve")) {
            // The singularities become cuts only once their terminators are made. Otherwise k
            // stays 0 and the curve remains one piece.
            cuts = sings;
            k = count;
        }
    } else {
        hunt_item* chain = obtain_terms(stack, surface_1, surface_2, start, end);
        int count = 0;
        for (hunt_item* h = chain; h != nullptr; h = h->next) ++count;
        if (count > 0) {
            cuts = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * count, 2, nullptr));
            for (hunt_item* h = chain; h != nullptr; h = h->next) {
                REL_terminator_s& found = h->found;
                if (ISS__append_terminator(terminators, found.hvec, 0, found.n_branches, found.branches, nullptr,
                                           false)) {
                    ISS_supp_terminator* t = terminator_near(terminators, found.hvec.pvec);
                    ISS2_mark_outward_branches(t, stack, start, end, surface, low, high, u_runs, index);
                }
                // The cut is made even when the terminator was not appended, because the curve
                // still has to be divided there.
                cuts[k++] = QCU_new_cvec(start->curve, found.hvec.pvec, NULL_DOUBLE);
            }
        }
    }
    // Candidates come in the order they were hunted, which need not be their order along the
    // curve. An order of 2, 0, 1 puts the third cut first. The ordering may return fewer cuts than
    // it was given, hence the new k.
    if (k > 1) {
        int ordered = 0;
        int* order = static_cast<int*>(DS_alloc(int(sizeof(int)) * k, 2, nullptr));
        const DS_block_scope order_scope(order);
        cvec s = *start, e = *end;
        if (QCU_cvecs_order_on_b_curve(&ordered, order, &s, &e, cuts, k) == 0 && ordered > 0) {
            auto* sorted = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * ordered, 2, nullptr));
            for (int i = 0; i < ordered; ++i) sorted[i] = cuts[order[i]];
            cuts = sorted;
            k = ordered;
        }
    }

    // 3. The pieces between the cut points.
    bool start_special = tangent_curve ? (k > 0 && ISS2_within(stack, start->pvec, cuts[k - 1]->pvec)) : tangent_at_start;
    // Where an end meets its nearest cut, the empty piece is skipped below. The flags therefore
    // matter for the cut at the far side, which an end can meet only on a closed curve: the start
    // against the last cut, the end against the first.
    bool end_special = tangent_curve ? (k > 0 && ISS2_within(stack, end->pvec, cuts[0]->pvec)) : tangent_at_end;
    ISS2_bdry_curve* head = nullptr;
    ISS2_bdry_curve** tail = &head;
    // With k cuts there are up to k + 1 pieces. For two cuts they run from start to cut 0, from
    // cut 0 to cut 1 and from cut 1 to end; with no cuts the whole curve is one piece. An end at a
    // cut is always special.
    for (int i = -1; i <= k - 1; ++i) {
        cvec* from = i == -1 ? start : cuts[i];
        cvec* to = i == k - 1 ? end : cuts[i + 1];
        const bool from_special = i == -1 ? start_special : true;
        const bool to_special = i == k - 1 ? end_special : true;
        // A cut at the start would leave an empty first piece. A closed curve with that single cut
        // is excepted, or the loop would be lost altogether.
        if (k >= 1 && i == -1 && ISS2_within(stack, start->pvec, cuts[0]->pvec) && !(k == 1 && closed)) continue;
        if (k >= 1 && i == k - 1 && ISS2_within(stack, end->pvec, cuts[k - 1]->pvec)) {
            // For a closed curve cut only at its seam the first piece is
            // the whole loop.
            if (!(k == 1 && closed)) continue;
            // The loop was already made whole in the first pass, so this second pass must not add
            // an empty piece.
            if (ISS2_within(stack, start->pvec, cuts[0]->pvec)) continue;
        }
        // The cut and the start coincide, so the piece is stretched to the end of the curve to
        // take in the full loop.
        if (k == 1 && closed && i == -1 && ISS2_within(stack, start->pvec, cuts[0]->pvec)) {
            from = start;
            to = end;
        }
        ISS2_bdry_curve* piece = ISS2_make_bdry_curve(start->curve, from, from_special, to, to_special, tangent_curve,
                                                      surface_1, surface_2, nullptr);
        *tail = piece;
        tail = &piece->next;
    }
    // Pieces from earlier boundaries stay in front, and the new ones follow in their order along
    // the curve.
    ISS2_bdry_curve** end_of_list = list;
    while (*end_of_list != nullptr) end_of_list = &(*end_of_list)->next;
    *end_of_list = head;
}

// Makes a terminator at each singularity of a tangent curve, adds it to the terminators known to
// the frame, and passes the list on to the supplementary data. Returns false as soon as one
// singularity cannot be evaluated or has no branch direction.
bool ISS2_tangent_sing_terminators(ISS_supp_data* terminators, ISS_stack* stack, cvec* const* sings, int count,
                                   node* surface, const char* file, const char* routine)
{
    ISS_frame* frame = stack->top;
    node* surface_1 = frame->surface_1;
    node* surface_2 = frame->surface_2;
    ISS_given_data* given = frame->given_data;
    ISS_terminator* known = given != nullptr ? given->known_terminators : nullptr;
    // Without given data the list starts empty and the kind is 4; otherwise both continue from
    // what the frame holds.
    const int kind = given != nullptr ? given->kind : 4;
    bool failed = false;
    for (int i = 0; i < count && !failed; ++i) {
        svec* s1 = ISS2_new_svec(surface_1, sings[i]->pvec, NULL_DOUBLE, NULL_DOUBLE);
        svec* s2 = ISS2_new_svec(surface_2, sings[i]->pvec, NULL_DOUBLE, NULL_DOUBLE);
        vector n2{}, t{};
        double scale = NULL_DOUBLE;
        if (QCS_svec_from_cvec(s1, surface_1, sings[i]) == 2 || QCS_svec_from_cvec(s2, surface_2, sings[i]) == 2 ||
            QSU_normal(&n2, s2, true) != 0 || QCU_tangent(&t, sings[i]) != 0 || QSU_scale_at_svec(&scale, s2) != 0) {
            failed = true;
            break;
        }
        // This direction lies in the tangent plane and across the curve, so the search looks for
        // branches leaving the curve sideways.
        const vector d = cross(n2, t);
        svec* svecs_1[1] = {s1};
        svec* svecs_2[1] = {s2};
        ISS_terminator* along = nullptr;
        ISS_terminator* against = nullptr;
        // The two sides are searched separately, and one success is enough. When both succeed
        // their branches are merged, so that the singularity gives one terminator instead of two
        // at the same point.
        const bool forward = ISS__tangent_hvecs(&along, d, NULL_DOUBLE, scale, svecs_1, svecs_2, 1, 1) == 0 && along != nullptr;
        const bool backward = ISS__tangent_hvecs(&against, -1.0 * d, NULL_DOUBLE, scale, svecs_1, svecs_2, 1, 1) == 0 && against != nullptr;
        if (!forward && !backward) {
            ERR_report(module_name, file, routine, ERR_mild_internal, 0, "Failed to find any tangent hvecs");
            failed = true;
            break;
        }
        ISS_terminator* made = forward && backward ? ISS_merge_terminator_hvecs(along, along, against)
                                                  : forward ? along : against;
        ISS_add_terminator_to_list(&known, made);
    }
    // After a failure nothing is passed to the supplementary data, and the caller then leaves the
    // curve uncut.
    if (!failed) {
        ISS_given_data record{0, kind, known, nullptr};
        ISS_take_special_terminators(terminators, &record, surface, frame->b);
    }
    // The additions may have changed the head of the list, so it is handed back to the frame,
    // after a failure too.
    ISS_attach_given_data(stack, 1, kind, known);
    return !failed;
}
