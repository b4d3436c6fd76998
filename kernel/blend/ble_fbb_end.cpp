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
        if (find_oflow_pt(P, end_he, tol, he, parameters, var_curve, seg, w.at_start, new_he, cliff, boundary))
            return true;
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

}  // namespace

int BLE__end_2(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
               bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
               bool skip_blended, bool forced, bool boundary)
{
    int status = BLE_fbb_failure;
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

    *end_he = nullptr;
    BLE_he_data* stop = nullptr;
    BLE_he_data* cur = nullptr;
    BLE_he_data* neighbour = w.step(own);
    if (neighbour != nullptr && seg->face_he != nullptr && neighbour->he->loop == seg->face_he->loop) {
        stop = w.back(neighbour);
        cur = neighbour;
        if (skip_blended)
            for (int i = 0; cur != nullptr && cur != own && blended(cur->he) && i < w.limit; ++i) cur = w.step(cur);
    } else {
        stop = face_rec;
        cur = w.step(face_rec);
    }

    *P = null_vector;
    BLE_end_side* side_1 =
        curve_side ? make_end_side(he, seg, true, var_curve != nullptr ? var_curve->start : nullptr,
                                   var_curve != nullptr ? var_curve->end : nullptr, nullptr, false, nullptr)
                   : make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    const double seg_tol = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.5 * RES_linear();
    VERTEX_s* own_vertex = BLE__vertex_at_end(he, at_start);

    // The walk.
    bool accept = true;
    bool convexity_change = false;
    bool cliff_rejected = false;
    bool found = false;
    BLE_he_data* kept = nullptr;
    BLE_he_data* first_record = w.step(stop);
    for (int step_no = 1; cur != nullptr && cur != stop && !forced && !cliff_rejected && step_no <= w.limit;
         ++step_no) {
        const bool first = cur == first_record;
        bool attempt_now = false;
        if (!first) {
            if (convexity_change || vertex_type == 1 || vertex_type == 27 || vertex_type == 30 ||
                (vertex_type == 24 && step_no >= 3) || (vertex_type == 19 && step_no >= 4))
                accept = false;
        }
        const int n = w.count(cur);
        if (blended(cur->he) && !(vertex_type == 27 && first && n == 4)) accept = false;
        if (!first) {
            if (n == 1)
                accept = false;
            else if (accept)
                accept = BLE_he_vertex_is_plain(at_start ? cur->he : cur->he->other);
            if (n == 4 && (vertex_type == 19 || vertex_type == 24 || vertex_type == 25)) attempt_now = true;
            if (!attempt_now && n >= 4) {
                bool pairs_only = n == 4 && (vertex_type == 3 || vertex_type == 4 || vertex_type == 12 ||
                                             vertex_type == 15);
                if (pairs_only) {
                    BLE_he_data* r = w.step(w.step(stop));
                    for (int i = 0; r != nullptr && r != cur && i < w.limit; ++i, r = w.step(r))
                        if (w.count(r) != 2) {
                            pairs_only = false;
                            break;
                        }
                }
                if (pairs_only) {
                    attempt_now = true;
                } else {
                    HALFEDGE_s* turned = at_start ? BLE_previous_he(cur->he->other) : BLE_next_he(cur->he->other);
                    for (HALFEDGE_s* h : {cur->he, turned}) {
                        if (h == nullptr) continue;
                        const int c = convexity(h);
                        if (c != seg->convexity && c != BLE_tangent && c != BLE_cvx_rubber) convexity_change = true;
                    }
                }
            }
        }

        // The attempt at the current record.
        BLE_cvec cs{}, ce{};
        BLE_he_bcurve_ends(&cs, &ce, cur->he);
        if (cur->he == seg->cliff) {
            HALFEDGE_s* cliff = seg->cliff;
            VERTEX_s* V = at_start ? cliff->vertex : BLE__far_vertex(cliff);
            const vector Q = at_start ? ce.pvec : cs.pvec;
            const double end_tol = V != nullptr && V->tolerance != NULL_DOUBLE ? V->tolerance : 0.0;
            const double test_tol = V != nullptr && V->tolerance != NULL_DOUBLE ? V->tolerance : RES_session_linear();
            bool accepted = false;
            if (blend_type == BLE_var_rad) {
                accepted = seg->bound != nullptr;
            } else if (!no_bound) {
                node* bound = seg->bound;
                if (bound == nullptr) BLE_get_seg_bound(&bound, he, seg);
                svec on{};
                accepted = bound != nullptr && COI_pvec_surface_apprx(&on, Q, bound, test_tol, false);
            }
            if (accepted) {
                BLE_he_data* b = w.back(cur);
                status = BLE_fbb_ok;
                *P = Q;
                *tol = end_tol;
                *end_he = b != nullptr ? b->he : nullptr;
                found = true;
            } else {
                *P = null_vector;
                cliff_rejected = true;
            }
        } else {
            BLE_end_side* side_2 = make_end_side(cur->he, nullptr, true, &cs, &ce, nullptr, false,
                                                 vertex_type != 1 ? BLE__vertex_at_end(cur->he, at_start) : nullptr);
            status = find_end_pt(P, tol, side_1, side_2, BLE__edge_test_tolerance(cur->he) + seg_tol, at_start,
                                 own_vertex, false, false, boundary);
            if (status == BLE_fbb_ok) {
                *end_he = cur->he;
                found = true;
            }
        }

        BLE_he_data* tried = cur;
        cur = w.step(cur);
        if (found) {
            if (!accept) {
                // The found halfedge's record limits the overflow.
                BLE_he_data* found_rec = *end_he != nullptr ? BLE__he_record(*end_he) : nullptr;
                kept = found_rec != nullptr ? found_rec : tried;
                *P = null_vector;
                *end_he = nullptr;
                *tol = NULL_DOUBLE;
                found = false;
            }
            break;
        }
    }

    auto record = [&](int s) {
        if (s == BLE_fbb_ok) BLE_set_seg_end(seg, *end_he, *P, *tol, at_start);
        return s;
    };

    if (!found && no_bound && !vector_is_null(*P) && vertex_type != 4 && vertex_type != 12 && vertex_type != 24 &&
        vertex_type != 26) {
        *end_he = nullptr;
        return record(BLE_fbb_ok);
    }
    if (found) return record(status);
    if (vertex_type == 1 || vertex_type == 27 || vertex_type == 30) return BLE_fbb_illegal_ovlp;

    // Overflow.
    overflow o{P, end_he, tol, he, parameters, var_curve, seg, nullptr, vertex_type, boundary, w, {}};
    if (seg->previous != nullptr || seg->next != nullptr || !BLE_read_blend_flags(o.options, he))
        return BLE_fbb_illegal_ovlp;
    BLE_segment* const old_previous = seg->previous;
    BLE_segment* const old_next = seg->next;
    o.saved = BLE_copy_segment_pair(nullptr, seg);

    auto give_up = [&]() {
        BLE_copy_segment_pair(seg, o.saved);
        if (seg->other != nullptr && own != nullptr && own->other != nullptr)
            BLE_insert_segment_pair(seg, seg->other, own, own->other, old_previous, old_next);
        *P = null_vector;
        *end_he = nullptr;
        *tol = NULL_DOUBLE;
        return BLE_fbb_illegal_ovlp;
    };

    BLE_he_data* S = stop;
    BLE_he_data* Z = w.step(w.step(S));
    if (Z == nullptr) return give_up();
    BLE_he_data* L = nullptr;
    bool several = false;
    bool first_sweep_on = true;
    if (kept != nullptr) {
        BLE_he_data* beyond = w.step(kept);
        if (beyond != nullptr && blended(beyond->he) && kept != Z) {
            L = w.back(kept);
            several = true;
        } else {
            L = kept;
            first_sweep_on = false;
        }
    } else {
        L = w.back(S);
        if (L != Z) {
            several = true;
            L = w.back(L);
        }
    }
    if (L == nullptr) return give_up();
    HALFEDGE_s* B1 = at_start ? Z->he : L->he;
    HALFEDGE_s* B2 = at_start ? L->he : Z->he;

    // The single candidate.
    BLE_he_data* C = nullptr;
    if (!several) {
        auto judge = [&](HALFEDGE_s* h, bool flag) {
            if (h == nullptr || h->other == nullptr) return false;
            if (blended(flag ? BLE_next_he(h->other) : BLE_previous_he(h->other))) return false;
            if (!o.allowed(h, h)) return false;
            if (!o.options[6]) return false;
            const double size = std::fabs(BLE_he_side_range(&parameters, h, flag, nullptr));
            if (flag) return BLE_he_tangents_parallel(BLE_previous_he(h), h->other, size, true);
            HALFEDGE_s* next = BLE_next_he(h);
            return next != nullptr && BLE_he_tangents_parallel(h, next->other, size, true);
        };
        BLE_he_data* before_Z = w.back(Z);
        const bool a1 = judge(Z->he, at_start);
        const bool a2 = judge(before_Z != nullptr ? before_Z->he : nullptr, !at_start);
        if (a1 != a2 && he == seg->face_he) C = a1 ? Z : before_Z;
    }

    if (Z == S) return give_up();

    HALFEDGE_s* next_of_he = BLE_next_he(he);
    HALFEDGE_s* previous_of_he = BLE_previous_he(he);
    const bool sides_unblended = !blended(next_of_he) && !blended(previous_of_he);
    const bool alone = seg->previous == nullptr && seg->next == nullptr;

    bool entered = false;
    if (first_sweep_on && o.allowed(B1, B2) && (o.options[4] || o.options[5] || o.options[6]) && alone &&
        (sides_unblended || B1 == B2 || o.options[6])) {
        entered = true;
        const bool cliff_allowed = B1 == B2 || o.options[6] || (o.options[4] && sides_unblended);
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
            if (!cliff_allowed) return give_up();
            o.options[5] = false;
            BLE_he_data* candidate = nullptr;
            if (several) {
                candidate = Z;
                if (o.type_in({19, 24}) && !o.stop_test(Z)) return give_up();
            } else {
                if (C == nullptr) return give_up();
                candidate = C;
                if (C != w.step(S)) {
                    if (o.type_in({19, 24})) {
                        if (!o.stop_test(C)) return give_up();
                    } else if (o.type_in({4, 12}) || blended(C->he)) {
                        return give_up();
                    }
                }
            }
            if (!o.trial(candidate->he, true)) return give_up();
            success = true;
            tried = candidate;
        }

        if (!o.options[6]) {
            // One new segment pair for each record passed on the way to L,
            // placed away from the segment.
            BLE_segment* partner = seg->other;
            BLE_segment* last_placed = seg;
            BLE_he_data* r = tried;
            for (int i = 0; r != L && partner != nullptr && i < w.limit; ++i) {
                r = w.step(r);
                if (r == nullptr) break;
                if (o.options[5] && r != L && w.count(r) == 2) continue;
                BLE_segment* ns = BLE_create_segment(seg->convexity, seg->bcurve.start, seg->bcurve.end);
                BLE_segment* np = BLE_create_segment(partner->convexity, partner->bcurve.start, partner->bcurve.end);
                if (o.options[5]) {
                    ns->face_he = r->other != nullptr ? r->other->he : nullptr;
                    ns->cliff = seg->cliff;
                } else {
                    ns->face_he = seg->face_he;
                    ns->cliff = r->he;
                }
                np->face_he = partner->face_he;
                np->cliff = partner->cliff;
                if (partner->start != nullptr && np->start != nullptr) np->start->he = partner->start->he;
                if (partner->end != nullptr && np->end != nullptr) np->end->he = partner->end->he;
                if (at_start)
                    BLE_insert_segment_pair(ns, np, own, own->other, last_placed->previous, last_placed);
                else
                    BLE_insert_segment_pair(ns, np, own, own->other, last_placed, last_placed->next);
                last_placed = ns;
            }
        } else if (!several && !curve_side && C != nullptr) {
            BLE_segment* target = nullptr;
            if (C == BLE_he_data_backward(own))
                target = own->other != nullptr ? own->other->last : nullptr;
            else if (C == BLE_he_data_forward(own))
                target = own->last;
            if (target != nullptr && target->vxt != 24) target->vxt = BLE_vxt_convexity_joint;
        }
        return record(BLE_fbb_ok);
    }

    if (!entered) {
        bool success = false;
        BLE_he_data* R = Z;
        for (int i = 0; !success && R != nullptr && w.back(R) != L && i < w.limit; ++i, R = w.step(R)) {
            if (!o.carry_test(R, false)) break;
            if (o.allowed(R->he, R->he) && o.options[5]) success = o.trial(R->he, false);
        }
        R = Z;
        for (int i = 0; !success && R != nullptr && w.back(R) != L && i < w.limit; ++i, R = w.step(R)) {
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
        if (success) return record(BLE_fbb_ok);
    }
    return give_up();
}
