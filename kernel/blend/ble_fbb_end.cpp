// The end of a segment's face boundary block, and the general end case:
// the walk round the face from the segment's halfedge, asking at each
// halfedge where the blend boundary crosses its edge curve, and, when the
// boundary runs off the face, the overflow trials that carry the blend over
// a neighbouring edge or stop it against one.
//
// Kept true: a stored end record answers at once unless the caller forces
// the search; the end is recorded in the segment only with status 1; the
// segment pair is copied before any overflow trial and copied back after
// each failed one, so that status 5 leaves it as it was; every walk round a
// loop or a vertex is bounded by the number of nodes in the store.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <initializer_list>

int BLE__fbb_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, int vertex_type,
                 BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced)
{
    return BLE__fbb_settle_end(P, end_he, tol, he, seg, vertex_type, parameters, var_curve, no_bound, forced, false);
}

namespace {

BLE_oflow_trial_fn oflow_trial_seam = nullptr;

}  // namespace

void BLE__set_oflow_trial_seam(BLE_oflow_trial_fn fn) { oflow_trial_seam = fn; }

namespace {

// The records round a loop or a vertex, stepped in the walk direction
// (backward at the start, forward at the end) or against it.
struct walk {
    bool at_start;
    int limit;

    BLE_he_data* step(BLE_he_data* r) const
    {
        if (r == nullptr) return nullptr;
        return at_start ? BLE_he_data_backward(r) : BLE_he_data_forward(r);
    }
    BLE_he_data* back(BLE_he_data* r) const
    {
        if (r == nullptr) return nullptr;
        return at_start ? BLE_he_data_forward(r) : BLE_he_data_backward(r);
    }
    int count(BLE_he_data* r) const { return r != nullptr ? BLE_count_he_data_round_vertex(r, at_start) : 0; }
};

bool blended(HALFEDGE_s* he) { return he != nullptr && BLE_he_is_blended(he); }

int convexity(HALFEDGE_s* he) { return he != nullptr ? BLE_get_he_convexity(he, false) : BLE_cvx_unknown; }

// The state an overflow works with.
struct overflow {
    vector* P;
    HALFEDGE_s** end_he;
    double* tol;
    HALFEDGE_s* he;
    const BLE_parameters& parameters;
    bounded_curve* var_curve;
    BLE_segment* seg;
    BLE_segment* saved;
    int vertex_type;
    bool boundary;
    walk w;
    bool options[9];

    bool allowed(HALFEDGE_s* first, HALFEDGE_s* last)
    {
        return BLE__overflow_options(options, first, last, nullptr, nullptr, seg, he, false, false, false);
    }
    // One trial; a failure puts the saved pair back.
    bool trial(HALFEDGE_s* new_he, bool cliff)
    {
        BLE_oflow_trial_fn fn = oflow_trial_seam != nullptr ? oflow_trial_seam : &find_oflow_pt;
        if (fn(P, end_he, tol, he, parameters, var_curve, seg, w.at_start, new_he, cliff, boundary)) return true;
        BLE_copy_segment_pair(seg, saved);
        return false;
    }
    bool type_in(std::initializer_list<int> types) const
    {
        for (int t : types)
            if (vertex_type == t) return true;
        return false;
    }

    // The stop test of a record (vertex types 19 and 24).
    bool stop_test(BLE_he_data* R) const
    {
        const double r = BLE_he_side_range(&parameters, he, w.at_start, nullptr);
        BLE_he_data* b = w.back(R);
        BLE_he_data* R2 = b != nullptr ? w.back(b->other) : nullptr;
        if (R2 == nullptr || R2->other == nullptr || R->other == nullptr) return false;
        return w.at_start ? BLE_he_tangents_parallel(R->he, R2->other->he, r, false)
                          : BLE_he_tangents_parallel(R2->he, R->other->he, r, false);
    }

    // The carry-on test of a record.
    bool carry_test(BLE_he_data* R, bool first_sweep) const
    {
        if (type_in({4, 12})) return false;
        if (!first_sweep && blended(R->he)) return false;
        const int n = w.count(R);
        if (type_in({19, 24, 25})) {
            const double r = std::fabs(BLE_he_side_range(&parameters, he, w.at_start, nullptr));
            BLE_he_data* beyond = R->other != nullptr ? w.step(R->other) : nullptr;
            HALFEDGE_s* H = beyond != nullptr ? beyond->he : nullptr;
            if (H == nullptr) return false;
            if (vertex_type == 25) {
                const int c = convexity(H);
                BLE_he_data* b = w.back(R);
                if (c != convexity(b != nullptr ? b->he : nullptr) && c != BLE_tangent) return false;
            } else if (BLE_tangent_edge_convexity(H, nullptr, nullptr, r) == BLE_cvx_error) {
                return false;
            }
            if (n == 4) {
                HALFEDGE_s* beside = nullptr;
                if (first_sweep) {
                    beside = w.at_start ? BLE_previous_he(H->other) : BLE_next_he(H->other);
                } else {
                    BLE_he_data* s = w.step(BLE_get_he_data(H->other));
                    beside = s != nullptr ? s->he : nullptr;
                }
                if (beside == nullptr || BLE_tangent_edge_convexity(beside, nullptr, nullptr, r) == BLE_cvx_error)
                    return false;
            }
            return n == 3 || n == 4;
        }
        if (n == 3) return true;
        BLE_he_data* cur = w.back(R);
        for (int i = 0; cur != R->other; ++i) {
            if (cur == nullptr || i > w.limit) return false;
            const int c = convexity(cur->he);
            if (c != seg->convexity && c != BLE_tangent) return false;
            cur = cur->other != nullptr ? w.back(cur->other) : nullptr;
        }
        return true;
    }
};

// The working state of one end search: the caller's arguments, the records
// the walk starts from and stops at, the blend's own side, and what the
// walk found.
struct end_search {
    vector* P;
    HALFEDGE_s** end_he;
    double* tol;
    HALFEDGE_s* he;
    const BLE_parameters& parameters;
    bounded_curve* var_curve;
    bool no_bound;
    int vertex_type;
    BLE_segment* seg;
    bool at_start;
    bool skip_blended;
    bool forced;
    bool boundary;
    int blend_type;
    bool curve_side;
    walk w;
    BLE_he_data* own;
    BLE_he_data* face_rec;

    // The walk.
    int status = BLE_fbb_failure;
    BLE_he_data* stop = nullptr;
    BLE_he_data* cur = nullptr;
    BLE_end_side* side_1 = nullptr;
    double seg_tol = 0.0;
    VERTEX_s* own_vertex = nullptr;
    bool accept = true;
    bool convexity_change = false;
    bool cliff_rejected = false;
    bool found = false;
    BLE_he_data* kept = nullptr;

    // The segment's neighbours before any overflow trial.
    BLE_segment* old_previous = nullptr;
    BLE_segment* old_next = nullptr;
};

// The record the walk starts at and the one it stops at, the blend's own
// side and the tolerances of the test.
void start_walk(end_search& s)
{
    const walk& w = s.w;
    BLE_segment* seg = s.seg;
    *s.end_he = nullptr;
    BLE_he_data* neighbour = w.step(s.own);
    if (neighbour != nullptr && seg->face_he != nullptr && neighbour->he->loop == seg->face_he->loop) {
        s.stop = w.back(neighbour);
        s.cur = neighbour;
        if (s.skip_blended)
            for (int i = 0; s.cur != nullptr && s.cur != s.own && blended(s.cur->he) && i < w.limit; ++i)
                s.cur = w.step(s.cur);
    } else {
        s.stop = s.face_rec;
        s.cur = w.step(s.face_rec);
    }

    *s.P = null_vector;
    s.side_1 = s.curve_side ? make_end_side(s.he, seg, true, s.var_curve != nullptr ? s.var_curve->start : nullptr,
                                            s.var_curve != nullptr ? s.var_curve->end : nullptr, nullptr, false,
                                            nullptr)
                            : make_end_side(s.he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    s.seg_tol = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.5 * RES_linear();
    s.own_vertex = BLE__vertex_at_end(s.he, s.at_start);
}

// Whether an end found at the current record may be kept, or only limits
// the overflow: a turn of convexity, a blended or lone record, or a vertex
// that is not plain refuses it.
void judge_record(end_search& s, bool first, int step_no)
{
    const walk& w = s.w;
    BLE_he_data* cur = s.cur;
    const int vertex_type = s.vertex_type;
    bool attempt_now = false;
    if (!first) {
        if (s.convexity_change || vertex_type == 1 || vertex_type == 27 || vertex_type == 30 ||
            (vertex_type == 24 && step_no >= 3) || (vertex_type == 19 && step_no >= 4))
            s.accept = false;
    }
    const int n = w.count(cur);
    if (blended(cur->he) && !(vertex_type == 27 && first && n == 4)) s.accept = false;
    if (!first) {
        if (n == 1)
            s.accept = false;
        else if (s.accept)
            s.accept = BLE_he_vertex_is_plain(s.at_start ? cur->he : cur->he->other);
        if (n == 4 && (vertex_type == 19 || vertex_type == 24 || vertex_type == 25)) attempt_now = true;
        if (!attempt_now && n >= 4) {
            bool pairs_only = n == 4 && (vertex_type == 3 || vertex_type == 4 || vertex_type == 12 ||
                                         vertex_type == 15);
            if (pairs_only) {
                BLE_he_data* r = w.step(w.step(s.stop));
                for (int i = 0; r != nullptr && r != cur && i < w.limit; ++i, r = w.step(r))
                    if (w.count(r) != 2) {
                        pairs_only = false;
                        break;
                    }
            }
            if (pairs_only) {
                attempt_now = true;
            } else {
                HALFEDGE_s* turned = s.at_start ? BLE_previous_he(cur->he->other) : BLE_next_he(cur->he->other);
                for (HALFEDGE_s* h : {cur->he, turned}) {
                    if (h == nullptr) continue;
                    const int c = convexity(h);
                    if (c != s.seg->convexity && c != BLE_tangent && c != BLE_cvx_rubber) s.convexity_change = true;
                }
            }
        }
    }
}

// The attempt at the segment's cliff: its end is the blend's end when the
// bound holds it; otherwise the walk stops.
void attempt_at_cliff(end_search& s, const BLE_cvec& cs, const BLE_cvec& ce)
{
    BLE_segment* seg = s.seg;
    HALFEDGE_s* cliff = seg->cliff;
    VERTEX_s* V = s.at_start ? cliff->vertex : BLE__far_vertex(cliff);
    const vector Q = s.at_start ? ce.pvec : cs.pvec;
    const double end_tol = V != nullptr && V->tolerance != NULL_DOUBLE ? V->tolerance : 0.0;
    const double test_tol = V != nullptr && V->tolerance != NULL_DOUBLE ? V->tolerance : RES_session_linear();
    bool accepted = false;
    if (s.blend_type == BLE_var_rad) {
        accepted = seg->bound != nullptr;
    } else if (!s.no_bound) {
        node* bound = seg->bound;
        if (bound == nullptr) BLE_get_seg_bound(&bound, s.he, seg);
        svec on{};
        accepted = bound != nullptr && COI_pvec_surface_apprx(&on, Q, bound, test_tol, false);
    }
    if (accepted) {
        BLE_he_data* b = s.w.back(s.cur);
        s.status = BLE_fbb_ok;
        *s.P = Q;
        *s.tol = end_tol;
        *s.end_he = b != nullptr ? b->he : nullptr;
        s.found = true;
    } else {
        *s.P = null_vector;
        s.cliff_rejected = true;
    }
}

// The attempt at the current record: where the blend's side crosses its
// edge curve.
void attempt_at_record(end_search& s)
{
    BLE_he_data* cur = s.cur;
    BLE_cvec cs{}, ce{};
    BLE_he_bcurve_ends(&cs, &ce, cur->he);
    if (cur->he == s.seg->cliff) {
        attempt_at_cliff(s, cs, ce);
    } else {
        BLE_end_side* side_2 = make_end_side(cur->he, nullptr, true, &cs, &ce, nullptr, false,
                                             s.vertex_type != 1 ? BLE__vertex_at_end(cur->he, s.at_start) : nullptr);
        s.status = find_end_pt(s.P, s.tol, s.side_1, side_2, BLE__edge_test_tolerance(cur->he) + s.seg_tol,
                               s.at_start, s.own_vertex, false, false, s.boundary);
        if (s.status == BLE_fbb_ok) {
            *s.end_he = cur->he;
            s.found = true;
        } else if (s.status != BLE_fbb_failure) {
            // The crossing is here but could not be settled (a degenerate
            // side without its point, a relaxation without parameters):
            // the walk ends and the status is passed up as it is.
            *s.P = null_vector;
            *s.tol = NULL_DOUBLE;
            s.found = true;
        }
    }
}

// The walk round the face from the start record to the stop record, up to
// the first record where the blend's side ends. An end that may not be
// kept is dropped and its record kept as the overflow's limit.
void walk_round_face(end_search& s)
{
    const walk& w = s.w;
    BLE_he_data* first_record = w.step(s.stop);
    for (int step_no = 1; s.cur != nullptr && s.cur != s.stop && !s.forced && !s.cliff_rejected && step_no <= w.limit;
         ++step_no) {
        judge_record(s, s.cur == first_record, step_no);

        // The attempt at the current record.
        attempt_at_record(s);

        BLE_he_data* tried = s.cur;
        s.cur = w.step(s.cur);
        if (s.found) {
            if (!s.accept) {
                // The found halfedge's record limits the overflow.
                BLE_he_data* found_rec = *s.end_he != nullptr ? BLE__he_record(*s.end_he) : nullptr;
                s.kept = found_rec != nullptr ? found_rec : tried;
                *s.P = null_vector;
                *s.end_he = nullptr;
                *s.tol = NULL_DOUBLE;
                s.found = false;
            }
            break;
        }
    }
}

// The verdict, the end recorded in the segment when it is found.
int record(end_search& s, int status)
{
    if (status == BLE_fbb_ok) BLE_set_seg_end(s.seg, *s.end_he, *s.P, *s.tol, s.at_start);
    return status;
}

// A failed overflow: the segment pair put back as it was and no end.
int give_up(end_search& s, const overflow& o)
{
    BLE_segment* seg = s.seg;
    BLE_copy_segment_pair(seg, o.saved);
    if (seg->other != nullptr && s.own != nullptr && s.own->other != nullptr)
        BLE_insert_segment_pair(seg, seg->other, s.own, s.own->other, s.old_previous, s.old_next);
    *s.P = null_vector;
    *s.end_he = nullptr;
    *s.tol = NULL_DOUBLE;
    return BLE_fbb_illegal_ovlp;
}

// The records the overflow works between: Z two past the stop record, L
// the last it may reach, whether several records lie between, and the
// halfedges B1, B2 bounding the run in the face's direction.
struct overflow_run {
    BLE_he_data* S = nullptr;
    BLE_he_data* Z = nullptr;
    BLE_he_data* L = nullptr;
    bool several = false;
    bool first_sweep_on = true;
    HALFEDGE_s* B1 = nullptr;
    HALFEDGE_s* B2 = nullptr;
};

// The run of the overflow; false when it has no first or last record.
bool frame_overflow(overflow_run* run, const end_search& s)
{
    const walk& w = s.w;
    run->S = s.stop;
    run->Z = w.step(w.step(run->S));
    if (run->Z == nullptr) return false;
    if (s.kept != nullptr) {
        BLE_he_data* beyond = w.step(s.kept);
        if (beyond != nullptr && blended(beyond->he) && s.kept != run->Z) {
            run->L = w.back(s.kept);
            run->several = true;
        } else {
            run->L = s.kept;
            run->first_sweep_on = false;
        }
    } else {
        run->L = w.back(run->S);
        if (run->L != run->Z) {
            run->several = true;
            run->L = w.back(run->L);
        }
    }
    if (run->L == nullptr) return false;
    run->B1 = s.at_start ? run->Z->he : run->L->he;
    run->B2 = s.at_start ? run->L->he : run->Z->he;
    return true;
}

// The single candidate: of the two halfedges at Z, the one alone that
// allows a cliff overflow and runs on tangentially.
BLE_he_data* single_candidate(end_search& s, overflow& o, const overflow_run& run)
{
    const bool at_start = s.at_start;
    auto judge = [&](HALFEDGE_s* h, bool flag) {
        if (h == nullptr || h->other == nullptr) return false;
        if (blended(flag ? BLE_next_he(h->other) : BLE_previous_he(h->other))) return false;
        if (!o.allowed(h, h)) return false;
        if (!o.options[6]) return false;
        // Sized by the blend's own side range, as the carry-on and stop
        // tests are, whichever halfedge is judged.
        const double size = std::fabs(BLE_he_side_range(&s.parameters, s.he, flag, nullptr));
        if (flag) return BLE_he_tangents_parallel(BLE_previous_he(h), h->other, size, true);
        HALFEDGE_s* next = BLE_next_he(h);
        return next != nullptr && BLE_he_tangents_parallel(h, next->other, size, true);
    };
    BLE_he_data* before_Z = s.w.back(run.Z);
    const bool a1 = judge(run.Z->he, at_start);
    const bool a2 = judge(before_Z != nullptr ? before_Z->he : nullptr, !at_start);
    if (a1 != a2 && s.he == s.seg->face_he) return a1 ? run.Z : before_Z;
    return nullptr;
}

// One new segment pair for each record passed on the way to L, placed
// away from the segment.
void place_passed_pairs(end_search& s, const overflow& o, const overflow_run& run, BLE_he_data* tried)
{
    const walk& w = s.w;
    BLE_segment* seg = s.seg;
    BLE_he_data* own = s.own;
    BLE_segment* partner = seg->other;
    BLE_segment* last_placed = seg;
    BLE_he_data* r = tried;
    for (int i = 0; r != run.L && partner != nullptr && i < w.limit; ++i) {
        r = w.step(r);
        if (r == nullptr) break;
        if (o.options[5] && r != run.L && w.count(r) == 2) continue;
        BLE_segment* ns = BLE_create_segment(seg->convexity, seg->bcurve.start, seg->bcurve.end);
        BLE_segment* np = BLE_create_segment(partner->convexity, partner->bcurve.start, partner->bcurve.end);
        if (o.options[5]) {
            // Carried over onto the face across the record: the segment's
            // cliff lies on another face and is not the new one's.
            ns->face_he = r->other != nullptr ? r->other->he : nullptr;
        } else {
            ns->face_he = seg->face_he;
            ns->cliff = r->he;
        }
        np->face_he = partner->face_he;
        np->cliff = partner->cliff;
        if (partner->start != nullptr && np->start != nullptr) np->start->he = partner->start->he;
        if (partner->end != nullptr && np->end != nullptr) np->end->he = partner->end->he;
        if (s.at_start)
            BLE_insert_segment_pair(ns, np, own, own->other, last_placed->previous, last_placed);
        else
            BLE_insert_segment_pair(ns, np, own, own->other, last_placed, last_placed->next);
        last_placed = ns;
    }
}

// The first sweep: a carry-on trial at Z, else a cliff trial at Z (several
// records) or at the single candidate; then the passed records get pairs
// of their own, or the joint at a lone candidate is marked.
int first_sweep(end_search& s, overflow& o, const overflow_run& run, BLE_he_data* C, bool sides_unblended)
{
    const walk& w = s.w;
    BLE_he_data* own = s.own;
    BLE_he_data* Z = run.Z;
    const bool cliff_allowed = run.B1 == run.B2 || o.options[6] || (o.options[4] && sides_unblended);
    bool success = false;
    BLE_he_data* tried = nullptr;
    if (w.step(Z) == own) {
        o.options[5] = false;
    } else if (o.options[5] && o.carry_test(Z, true)) {
        if (o.trial(Z->he, false)) {
            success = true;
            tried = Z;
        }
    }
    if (!success) {
        if (!cliff_allowed) return give_up(s, o);
        o.options[5] = false;
        BLE_he_data* candidate = nullptr;
        if (run.several) {
            candidate = Z;
            if (o.type_in({19, 24}) && !o.stop_test(Z)) return give_up(s, o);
        } else {
            if (C == nullptr) return give_up(s, o);
            candidate = C;
            if (C != w.step(run.S)) {
                if (o.type_in({19, 24})) {
                    if (!o.stop_test(C)) return give_up(s, o);
                } else if (o.type_in({4, 12}) || blended(C->he)) {
                    return give_up(s, o);
                }
            }
        }
        if (!o.trial(candidate->he, true)) return give_up(s, o);
        success = true;
        tried = candidate;
    }

    if (!o.options[6]) {
        place_passed_pairs(s, o, run, tried);
    } else if (!run.several && !s.curve_side && C != nullptr) {
        BLE_segment* target = nullptr;
        if (C == BLE_he_data_backward(own))
            target = own->other != nullptr ? own->other->last : nullptr;
        else if (C == BLE_he_data_forward(own))
            target = own->last;
        if (target != nullptr && target->vxt != 24) target->vxt = BLE_vxt_convexity_joint;
    }
    return record(s, BLE_fbb_ok);
}

// The second sweep: carry-on trials from Z while the records allow them,
// then cliff trials from Z on records whose blends differ from this one.
bool second_sweep(end_search& s, overflow& o, const overflow_run& run)
{
    const walk& w = s.w;
    BLE_segment* seg = s.seg;
    bool success = false;
    BLE_he_data* R = run.Z;
    for (int i = 0; !success && R != nullptr && w.back(R) != run.L && i < w.limit; ++i, R = w.step(R)) {
        if (!o.carry_test(R, false)) break;
        if (o.allowed(R->he, R->he) && o.options[5]) success = o.trial(R->he, false);
    }
    R = run.Z;
    for (int i = 0; !success && R != nullptr && w.back(R) != run.L && i < w.limit; ++i, R = w.step(R)) {
        const bool refused = o.type_in({19, 24}) ? !o.stop_test(R) : o.type_in({4, 12}) || blended(R->he);
        if (refused) break;
        if (!o.allowed(R->he, R->he) || !o.options[6]) continue;
        BLE_get_he_convexity(R->he, false);
        const BLE_segment* first = R->first;
        if (first == nullptr || first->bcurve.start == nullptr || seg->bcurve.start == nullptr) continue;
        const int same = COI_curve_curve(seg->bcurve.start->curve, first->bcurve.start->curve, NULL_DOUBLE);
        if (same == 0 || same == 1) continue;
        success = o.trial(R->he, true);
    }
    return success;
}

// The overflow: with the segment pair saved, the blend is carried over a
// neighbouring edge or stopped against one; a failure puts the pair back.
int overflow_end(end_search& s)
{
    BLE_segment* seg = s.seg;
    HALFEDGE_s* he = s.he;

    // Overflow.
    overflow o{s.P, s.end_he, s.tol, he, s.parameters, s.var_curve, seg, nullptr, s.vertex_type, s.boundary, s.w, {}};
    if (seg->previous != nullptr || seg->next != nullptr || !BLE_read_blend_flags(o.options, he))
        return BLE_fbb_illegal_ovlp;
    s.old_previous = seg->previous;
    s.old_next = seg->next;
    o.saved = BLE_copy_segment_pair(nullptr, seg);

    overflow_run run;
    if (!frame_overflow(&run, s)) return give_up(s, o);

    // The single candidate.
    BLE_he_data* C = nullptr;
    if (!run.several) C = single_candidate(s, o, run);

    if (run.Z == run.S) return give_up(s, o);

    HALFEDGE_s* next_of_he = BLE_next_he(he);
    HALFEDGE_s* previous_of_he = BLE_previous_he(he);
    const bool sides_unblended = !blended(next_of_he) && !blended(previous_of_he);
    const bool alone = seg->previous == nullptr && seg->next == nullptr;

    if (run.first_sweep_on && o.allowed(run.B1, run.B2) && (o.options[4] || o.options[5] || o.options[6]) && alone &&
        (sides_unblended || run.B1 == run.B2 || o.options[6]))
        return first_sweep(s, o, run, C, sides_unblended);
    if (second_sweep(s, o, run)) return record(s, BLE_fbb_ok);
    return give_up(s, o);
}

}  // namespace

int BLE__end_2(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
               bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
               bool skip_blended, bool forced, bool boundary)
{
    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    const bool curve_side = blend_type == BLE_var_rad && seg->bound == nullptr;
    const walk w{at_start, DS_highest_tag() + 2};
    BLE_he_data* own = seg->eph != nullptr ? seg->eph : BLE_get_he_data(he);
    BLE_he_data* face_rec = seg->face_he != nullptr ? BLE_get_he_data(seg->face_he) : own;

    // A stored end answers unless the search is forced.
    if (!curve_side && !forced) {
        const BLE_seg_end* rec = at_start ? seg->start : seg->end;
        if (rec != nullptr && !vector_is_null(rec->pvec)) {
            *P = rec->pvec;
            *end_he = rec->he;
            *tol = rec->tol;
            return BLE_fbb_ok;
        }
    }

    end_search s{P, end_he, tol, he, parameters, var_curve, no_bound, vertex_type, seg,
                 at_start, skip_blended, forced, boundary, blend_type, curve_side, w, own, face_rec};
    start_walk(s);

    // The walk.
    walk_round_face(s);

    if (!s.found && no_bound && !vector_is_null(*P) && vertex_type != 4 && vertex_type != 12 && vertex_type != 24 &&
        vertex_type != 26) {
        *end_he = nullptr;
        return record(s, BLE_fbb_ok);
    }
    if (s.found) return record(s, s.status);
    if (vertex_type == 1 || vertex_type == 27 || vertex_type == 30) return BLE_fbb_illegal_ovlp;
    return overflow_end(s);
}
