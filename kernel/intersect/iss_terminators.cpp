// Terminators and their branches: the points where intersection branches
// meet or end, kept with the hvec of each branch near the point and a
// state per branch, so that every branch is pursued once and marches stop
// where they run into a known branch.
//
// Invariants: a terminator's `analysed` count is the number of its branches
// in state 2; two terminators of one list never lie within `RES_linear` of
// each other (a new one at a known point merges its new branches into the
// known one); the branch arrays are taken over by the record that lists
// them.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TERMINATORS";

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// 0 leaving, 1 approaching, 3 undecided (reported).
int classify_branch(const hvec& point, const hvec& branch)
{
    // Only the sign of the projection counts, so the direction from the terminator to the branch
    // point is normalised and snapped first. With that direction (1,0,0), a tangent (0.6,0.8,0)
    // projects to 0.6 and is leaving, and its negative is approaching.
    const vector d = MAT_normalise(ISS__snapped(branch.pvec - point.pvec));
    // A branch without a tangent projects to 0, so it falls into the test below and ends up
    // reported and unclassified.
    const double along = vector_is_null(branch.tangent) ? 0.0 : dot(d, ISS__snapped(branch.tangent));
    const double angular = RES_angular();
    if (along * along <= angular * angular) {
        ERR_report(module_name, file_label, "ISS__append_terminator", ERR_mild_internal, 0,
                   "Failure to classify branch");
        return ISS_branch_unclassified;
    }
    return along > 0.0 ? ISS_branch_leaving : ISS_branch_approaching;
}

// Adds to `known` the branches of `added` that it does not have yet.
void merge_terminator_branches(ISS_supp_terminator* known, const ISS_supp_terminator* added)
{
    // The count of `known` grows inside the loop, so a later branch of `added` is also compared
    // with those just taken over, and duplicates within `added` go in once.
    for (int i = 0; i < added->branch_count; ++i) {
        bool same = false;
        for (int j = 0; j < known->branch_count && !same; ++j)
            same = ISS_same_branch(known, known->branches[j], known->states[j], added->branches[i], added->states[i]);
        if (same) continue;
        const int n = known->branch_count + 1;
        // The arrays have no spare room, so each new branch reallocates both at n entries. The old
        // contents are copied before the old arrays are freed, and the count goes up last, so
        // branches and states keep matching by index.
        auto* branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
        auto* states = static_cast<int*>(DS_alloc(int(sizeof(int)) * n, 2, nullptr));
        for (int j = 0; j < known->branch_count; ++j) {
            branches[j] = known->branches[j];
            states[j] = known->states[j];
        }
        branches[n - 1] = added->branches[i];
        states[n - 1] = added->states[i];
        if (known->branches != nullptr) DS_free(known->branches);
        if (known->states != nullptr) DS_free(known->states);
        known->branches = branches;
        known->states = states;
        known->branch_count = n;
    }
}
}  // namespace

// Two branches are the same when they share a state, run almost the same way and have points close
// together compared with their distance from the terminator.
bool ISS_same_branch(const ISS_supp_terminator* terminator, const hvec& a, int state_a, const hvec& b, int state_b)
{
    if (state_a != state_b) return false;
    // For unit tangents a cosine above 0.9999 means less than about 0.8 degrees apart. A missing
    // tangent never matches.
    if (vector_is_null(a.tangent) || vector_is_null(b.tangent) || dot(a.tangent, b.tangent) <= 0.9999) return false;
    // The tolerance scales with the steps taken from the terminator, because two steps along one
    // branch may differ in length. On one ray, steps of 1 and 2 lie 1 apart against a mean of 1.5
    // and match; steps of 1 and 3 lie 2 apart against a mean of 2 and do not.
    const double mean = 0.5 * (distance(a.pvec, terminator->point.pvec) + distance(b.pvec, terminator->point.pvec));
    return distance(a.pvec, b.pvec) < mean;
}

// Returns true when a new terminator was listed, false when its branches went into a known one.
// With `reverse`, the caller's branch array is itself changed in place.
bool ISS__append_terminator(ISS_supp_data* supp, hvec point, int, int branch_count, hvec* branches, void*,
                            bool reverse)
{
    ISS_supp_terminator* known = ISS_terminator_at_pvec(supp, point.pvec);
    if (branch_count < 0) branch_count = 0;
    // At least one entry is requested, so a terminator without branches still gets a states array.
    auto* states = static_cast<int*>(DS_alloc(int(sizeof(int)) * (branch_count > 0 ? branch_count : 1), 2, nullptr));
    auto* record = static_cast<ISS_supp_terminator*>(DS_alloc(int(sizeof(ISS_supp_terminator)), 2, nullptr));
    // Reversal flips the tangents, so it has to come before the classification, which reads their
    // sign. The lookup above needs positions only, and these do not change.
    if (reverse) {
        ISS_reverse_hvec(&point);
        for (int i = 0; i < branch_count; ++i) ISS_reverse_hvec(&branches[i]);
    }
    record->point = point;
    record->branch_count = branch_count;
    record->branches = branches;
    record->analysed = 0;
    record->states = states;
    record->next = nullptr;
    for (int i = 0; i < branch_count; ++i) states[i] = classify_branch(record->point, branches[i]);
    if (known == nullptr) {
        // New records go to the end, so searches that return the first match prefer the
        // terminators found earliest.
        ISS_supp_terminator** tail = &supp->terminators;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = record;
        return true;
    }
    merge_terminator_branches(known, record);
    DS_free(states);
    DS_free(record);
    return false;
}

void ISS_take_special_terminators(ISS_supp_data* supp, ISS_given_data* given_data, node* surface, box b)
{
    if (given_data == nullptr) return;
    for (ISS_terminator* t = given_data->known_terminators; t != nullptr; t = t->next) {
        hvec point{};
        // The two surface points may differ slightly, so their midpoint stands for the terminator.
        point.pvec = 0.5 * (t->svec_1->pvec + t->svec_2->pvec);
        // A null x interval means no box restriction. The test comes before the allocation, so a
        // skipped terminator leaves nothing behind.
        if (!interval_is_null(b.x) && !COI_pvec_in_box(point.pvec, b, NULL_DOUBLE)) continue;
        point.u[0] = t->svec_1->u;
        point.v[0] = t->svec_1->v;
        point.u[1] = t->svec_2->u;
        point.v[1] = t->svec_2->v;
        point.tangent = null_vector;
        point.t = NULL_DOUBLE;
        const int n = t->branch_count > 0 ? t->branch_count : 0;
        hvec* branches = nullptr;
        if (n > 0) {
            // The appended record keeps the array it is given and may reverse it, so it gets a
            // copy and the given list stays as it was.
            branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
            for (int i = 0; i < n; ++i) {
                branches[i] = t->branches[i];
                // The classification needs a tangent; without one the branch would be reported as
                // undecided.
                if (vector_is_null(branches[i].tangent))
                    GDS_hvec_ensure_tangent(t->svec_1->surface, t->svec_2->surface, &branches[i]);
            }
        }
        // When the first svec lies on the other surface, the parameter pairs are in the opposite
        // order to this run's and are swapped, with the tangents turned to match.
        ISS__append_terminator(supp, point, 0, n, branches, nullptr, t->svec_1->surface != surface);
    }
}

ISS_supp_terminator* ISS_terminator_at_pvec(ISS_supp_data* supp, vector point)
{
    const double linear = RES_linear();
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        if (ISS__points_coincide(t->point.pvec, point, linear)) return t;
    return nullptr;
}

ISS_supp_terminator* ISS_terminator_with_branch_point(int* index, ISS_supp_data* supp, vector point)
{
    const double linear = RES_linear();
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        for (int i = 0; i < t->branch_count; ++i)
            if (ISS__points_coincide(t->branches[i].pvec, point, linear)) {
                *index = i;
                return t;
            }
    *index = NULL_INT;
    return nullptr;
}

// Both ends must fit: the terminator is looked up at `met`, then only its own branches are
// searched for `branch_point`. A branch point shared with another terminator therefore cannot give
// the wrong one.
ISS_supp_terminator* ISS_terminator_branch_at(int* index, ISS_supp_data* supp, vector met, vector branch_point)
{
    *index = NULL_INT;
    ISS_supp_terminator* t = ISS_terminator_at_pvec(supp, met);
    if (t == nullptr) return nullptr;
    const double linear = RES_linear();
    for (int i = 0; i < t->branch_count; ++i)
        if (ISS__points_coincide(t->branches[i].pvec, branch_point, linear)) {
            *index = i;
            return t;
        }
    return nullptr;
}

ISS_supp_terminator* ISS_terminator_with_branch(int* index, ISS_supp_data* supp, const ISS_pvec_pair* point,
                                                int filter)
{
    // The first terminator in list order that claims the point wins, even if a later one would fit
    // more closely.
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        if (ISS_branch_of_terminator(index, point, t, filter, supp->surface_1, supp->surface_2)) return t;
    *index = NULL_INT;
    return nullptr;
}

// Finds the branch on which a point lies, judged by direction from the terminator and, farther
// out, by the curve itself. Filter 0 considers approaching branches, 1 leaving ones, and 2 every
// branch whatever its state.
bool ISS_branch_of_terminator(int* index, const ISS_pvec_pair* point, ISS_supp_terminator* terminator, int filter,
                              node* surface_1, node* surface_2)
{
    *index = NULL_INT;
    const double linear = RES_linear();
    const vector p = point->svec_1->pvec;
    const vector origin = terminator->point.pvec;
    // At the terminator itself there is no direction to compare.
    if (ISS__points_coincide(p, origin, linear)) return false;
    auto counted = [&](int i) {
        const int s = terminator->states[i];
        return filter == 2 || (filter == 0 && s == ISS_branch_approaching) || (filter == 1 && s == ISS_branch_leaving);
    };
    // r becomes the distance to the nearest counted branch point. A point nearer than that is
    // `inside`, before any of the branch points. With branch points at 2 and 5, a point at 1 is
    // inside and a point at 3 is not.
    double r = RES_ten_size();
    for (int i = 0; i < terminator->branch_count; ++i)
        if (counted(i)) r = std::fmin(r, distance(origin, terminator->branches[i].pvec));
    const double from_terminator = distance(p, origin);
    const bool inside = from_terminator < r - linear;
    const vector d = MAT_normalise(p - origin);
    // About 45 degrees: a branch farther off than this is no candidate by direction. Each accepted
    // branch raises the bar, so the best aligned one wins.
    double best_cosine = 0.707;
    double fallback_distance = RES_ten_size();
    int best = NULL_INT, fallback = NULL_INT;
    for (int i = 0; i < terminator->branch_count; ++i) {
        if (!counted(i)) continue;
        const hvec& branch = terminator->branches[i];
        // The point must lie between the terminator and the branch point. With the distances 2 and
        // 5 above, a point at 3 can only be on the second branch.
        if (distance(origin, branch.pvec) <= from_terminator + linear) continue;
        const double c = dot(d, MAT_normalise(branch.pvec - origin));
        if (c > best_cosine) {
            // Inside, direction alone decides. Beyond that, an ordinary point must also lie on the
            // curve obtained for the branch, because another curve may pass in the same direction.
            bool accept = inside || !ISS_is_ordinary_point(point->svec_1, point->svec_2);
            if (!accept) {
                INTERSECTION_s* curve = nullptr;
                if (QCU_check_branch_valid(&curve, terminator->point, branch, surface_1, surface_2) &&
                    curve != nullptr) {
                    cvec on{};
                    accept = COI_pvec_curve(&on, p, ISS__node(curve), NULL_DOUBLE);
                }
            }
            if (accept) {
                best = i;
                best_cosine = c;
            }
        } else {
            const double gap = distance(branch.pvec, p);
            if (gap < fallback_distance) {
                fallback = i;
                fallback_distance = gap;
            }
        }
    }
    if (best != NULL_INT) {
        *index = best;
        return true;
    }
    // Reached when no branch passed by direction. Only an inside point may then settle for the
    // branch whose point is nearest.
    if (inside && fallback != NULL_INT) {
        *index = fallback;
        return true;
    }
    return false;
}

void ISS__mark_branch(ISS_supp_terminator* terminator, int index)
{
    if (terminator == nullptr || index == NULL_INT) return;
    if (index < 0 || index >= terminator->branch_count) return;
    // The count rises only on the first marking, so it stays equal to the number of analysed
    // branches; a second marking is reported and changes nothing.
    if (terminator->states[index] == ISS_branch_analysed) {
        ERR_report(module_name, file_label, "ISS__mark_branch", ERR_mild_internal, 0,
                   "Branch $d of terminator was already analysed", index);
    } else {
        ++terminator->analysed;
    }
    terminator->states[index] = ISS_branch_analysed;
}

// A march in direction 0 ends at approaching branches, one in direction 1 at leaving ones.
// Analysed and undecided branches stop neither.
bool ISS_branch_stops(int state, int direction)
{
    return (direction == 0 && state == ISS_branch_approaching) || (direction == 1 && state == ISS_branch_leaving);
}

hvec* ISS_reverse_hvec(hvec* h)
{
    std::swap(h->u[0], h->u[1]);
    std::swap(h->v[0], h->v[1]);
    if (!vector_is_null(h->tangent)) h->tangent = -h->tangent;
    return h;
}

hvec* ISS_hvec_of_svec_pair(hvec* out, const svec* svec_1, const svec* svec_2)
{
    out->pvec = 0.5 * (svec_1->pvec + svec_2->pvec);
    out->u[0] = svec_1->u;
    out->v[0] = svec_1->v;
    out->u[1] = svec_2->u;
    out->v[1] = svec_2->v;
    out->t = NULL_DOUBLE;
    // Cleared first so that a reused `out` does not carry an old tangent into the call below.
    out->tangent = null_vector;
    GDS_hvec_ensure_tangent(svec_1->surface, svec_2->surface, out);
    return out;
}

hvec* ISS_stop_hvecs(int* count, ISS_supp_data* supp, ISS_segment* pieces, int direction)
{
    int n = 0;
    // This counting pass and the filling pass below must use the same conditions, since the array
    // is allocated at exactly n entries. Two stopping branches and a piece with one free end give
    // 3.
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        for (int i = 0; i < t->branch_count; ++i)
            if (ISS_branch_stops(t->states[i], direction)) ++n;
    for (ISS_segment* p = pieces; p != nullptr && p->start != nullptr; p = p->next) {
        if (!p->start_at_terminator) ++n;
        if (!p->end_at_terminator) ++n;
    }
    *count = n;
    if (n == 0) return nullptr;
    auto* stops = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
    int k = 0;
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        for (int i = 0; i < t->branch_count; ++i)
            if (ISS_branch_stops(t->states[i], direction)) stops[k++] = t->branches[i];
    auto free_end = [&](cvec* end) {
        hvec h = GDS_bare_hvec(end->pvec);
        vector tangent = null_vector;
        if (QCU_tangent(&tangent, end) == 0) h.tangent = tangent;
        stops[k++] = h;
    };
    for (ISS_segment* p = pieces; p != nullptr && p->start != nullptr; p = p->next) {
        if (!p->start_at_terminator) free_end(p->start);
        if (!p->end_at_terminator) free_end(p->end);
    }
    // Reverses the copies in `stops`; the terminators' own branches keep their orientation.
    if (direction == 1)
        for (int i = 0; i < n; ++i) ISS_reverse_hvec(&stops[i]);
    return stops;
}

int ISS_end_at_terminator(cvec* at_end, INTERSECTION_s* curve, ISS_stack* stack, const hvec* point)
{
    auto* limit = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 2, stack->top->result_storage, nullptr));
    limit->type = 'T';
    hvec* h = GDS_hvecs(limit->hvec);
    h[0] = *point;
    h[0].tangent = null_vector;
    if (curve->sense == '-') ISS_reverse_hvec(&h[0]);
    h[0].t = NULL_DOUBLE;
    LIMIT_s* old_end = curve->end;
    // The old end's first hvec is kept as the second one of the new limit, so it has to be read
    // before the old limit is freed.
    if (old_end != nullptr && DS_variable_length(old_end) >= 1)
        h[1] = GDS_hvecs(old_end->hvec)[0];
    else
        h[1] = GDS_bare_hvec(point->pvec);
    DS_log_if_old(ISS__node(curve));
    curve->end = limit;
    // A curve may use one limit for both ends, and the start still needs it then.
    if (old_end != nullptr && old_end != curve->start) DS_free(old_end);
    // The interval is taken after the new limit is in place, so its high end belongs to the
    // terminator.
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    return QCU_cvec_at_parm(at_end, nullptr, 0, range.high, ISS__node(curve));
}
