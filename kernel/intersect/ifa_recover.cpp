// IFA_FACE_X_CURVE (recovery): a face/curve intersection that failed is
// tried once more without the lists of known halfedges and, where the
// tolerance allows, through an SP-curve approximation of the piece on the
// face's surface: the approximation's interval ends cut the given piece
// into sub-pieces, each intersected on its own, and their interval lists
// are joined.
//
// Invariants: at most two passes; the SP-curve fall-back is given up for
// good (for the thread) after two failed generations in one call; a failed
// sub-piece fails the whole pass with an empty list, and the next pass runs.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <vector>

namespace {

thread_local bool fallback_given_up = false;

bool is_sp_curve(node* curve) { return curve != nullptr && DS_node_type(curve) == SP_CURVE_nt; }

IFA_i* last_of(IFA_i* list, int limit)
{
    IFA_i* last = list;
    for (int k = 0; last != nullptr && last->next != nullptr && k < limit; ++k) last = last->next;
    return last;
}

// The SP-curve of the piece on the face's surface, bounded; false when
// the generator gave no single piece (two failures give the fall-back up).
bool sp_piece_of(cvec* sp_start, cvec* sp_end, const cvec* start, const cvec* end, node* surface, double tolerance)
{
    CNS_uv start_uv{NULL_DOUBLE, NULL_DOUBLE}, end_uv{NULL_DOUBLE, NULL_DOUBLE};
    const bool along_line = IFA__sp_piece_parameter_line(&start_uv, &end_uv, start, end, surface, tolerance);
    CNS_sp_result made{};
    if (!IFA__generate_sp_curves(&made, start, end, surface, 0.5 * tolerance,
                                 QCU_classify_curve(start->curve) != QCU_periodic, along_line,
                                 along_line ? &start_uv : nullptr, along_line ? &end_uv : nullptr)) {
        fallback_given_up = true;
        return false;
    }
    const bool single = made.count == 1 && made.pieces[0] != nullptr;
    if (!single) {
        CNS_free_sp_result(&made);
        return false;
    }
    node* piece = static_cast<node*>(static_cast<void*>(made.pieces[0]));
    if (made.pieces != nullptr) DS_free(made.pieces);
    if (made.parms != nullptr) DS_free(made.parms);
    TRIMMED_CURVE_s* trimmed = nullptr;
    if (QCU_trimmed_curve_of_curve(&trimmed, piece, DS_temporary) != 0 || trimmed == nullptr) return false;
    QCU_trimmed_curve_bcurve(sp_start, sp_end, trimmed);
    return sp_start->curve != nullptr && sp_end->curve != nullptr;
}

}  // namespace

bool IFA__sp_piece_parameter_line(CNS_uv* start_uv, CNS_uv* end_uv, const cvec* start, const cvec* end,
                                  node* surface, double tolerance)
{
    *start_uv = *end_uv = CNS_uv{NULL_DOUBLE, NULL_DOUBLE};
    RES_linear_scope scope(IFA__half_precision() + tolerance);
    if (!COI_cvecs_surface_apprx(start, end, surface)) return false;
    // The parameter box of the piece: its constant parameter and the span
    // of the running one, which the piece runs up (sense 0) or down.
    cvec s = *start, e = *end;
    const QCS_isoparm_query query{&s, &e, surface, 1, 0, 1};
    QCS_isoparm line{};
    if (!QCS_bcurve_isoparameter(&line, &query) || line.u_or_v == 2 || line.sense == 2 ||
        line.value == NULL_DOUBLE || line.span.low == NULL_DOUBLE || line.span.high == NULL_DOUBLE)
        return false;
    const bool up = line.sense == 0;
    const double at_start = up ? line.span.low : line.span.high;
    const double at_end = up ? line.span.high : line.span.low;
    *start_uv = line.u_or_v == 0 ? CNS_uv{line.value, at_start} : CNS_uv{at_start, line.value};
    *end_uv = line.u_or_v == 0 ? CNS_uv{line.value, at_end} : CNS_uv{at_end, line.value};
    return true;
}

bool IFA__generate_sp_curves(CNS_sp_result* out, const cvec* start, const cvec* end, node* surface, double tolerance,
                             bool not_periodic, bool on_surface, const CNS_uv* start_uv, const CNS_uv* end_uv)
{
    CNS_surface_info_scope info(surface);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, start, end, false, true, on_surface, start_uv, end_uv, 0);
    for (const int mode : {4, 0}) {
        CNS_sp_options options{};
        CNS_init_sp_options(&options, tolerance, true, false, true, mode, not_periodic,
                            CNS_uv{NULL_DOUBLE, NULL_DOUBLE}, CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
        *out = CNS_sp_result{};
        CNS_generate_sp_curve(out, &data, &info.info, &options, DS_temporary);
        if (out->status == CNS_sp_made && out->count > 0) return true;
        CNS_free_sp_result(out);
    }
    *out = CNS_sp_result{};
    return false;
}

bool IFA__sp_fallback_given_up() { return fallback_given_up; }

int IFA__cut_piece_at_ends(std::vector<cvec>* cuts, const cvec* start, const cvec* end, const IFA_i* list,
                           double tolerance)
{
    cuts->clear();
    cuts->push_back(*start);
    cuts->push_back(*end);
    int made = 0;
    constexpr int limit = 1 << 20;
    int k = 0;
    for (const IFA_i* i = list; i != nullptr && k < limit; i = i->next, ++k) {
        for (const IFA_e* e : {i->lower, i->upper}) {
            if (e == nullptr) continue;
            cvec& a = (*cuts)[cuts->size() - 2];
            cvec& b = (*cuts)[cuts->size() - 1];
            cvec on{};
            if (!COI_pvec_cvecs_apprx(&on, e->curve_cvec.pvec, &a, &b, tolerance)) continue;
            if (IFA__within(on.pvec, a.pvec, tolerance) || IFA__within(on.pvec, b.pvec, tolerance)) continue;
            const cvec* at = QCU_new_cvec(start->curve, on.pvec, on.t);
            if (at == nullptr) continue;
            const cvec last = b;
            b = *at;
            cuts->push_back(last);
            ++made;
        }
    }
    return made;
}

IFA_i* IFA__join_interval_lists(IFA_i* previous, IFA_i* next, double tolerance)
{
    constexpr int limit = 1 << 20;
    if (previous == nullptr) return next;
    if (next == nullptr) return previous;
    IFA_i* last = last_of(previous, limit);
    if (next->type == IFA_point && next->upper != nullptr && last->upper != nullptr &&
        IFA__within(next->upper->curve_cvec.pvec, last->upper->curve_cvec.pvec, tolerance)) {
        next = next->next;
    } else if (last->type == IFA_point && last != previous && last->lower != nullptr && next->lower != nullptr &&
               IFA__within(last->lower->curve_cvec.pvec, next->lower->curve_cvec.pvec, tolerance)) {
        IFA_i* before = previous;
        for (int k = 0; before->next != last && k < limit; ++k) before = before->next;
        before->next = nullptr;
        last = before;
    } else if (last->type == IFA_point && last == previous && last->lower != nullptr && next->lower != nullptr &&
               IFA__within(last->lower->curve_cvec.pvec, next->lower->curve_cvec.pvec, tolerance)) {
        return next;
    }
    last->next = next;
    return previous;
}

IFA_result_t IFA_face_x_curve_recover(IFA_i** result, FACE_s* face, const cvec* start, const cvec* end, int n_points,
                                      const double* points, double tolerance, LIST_s* along, LIST_s* ends,
                                      const unsigned char* known_ends, bool fallback, bool assume_inside,
                                      LIST_s* recheck, double coi_tolerance, double coi_cap)
{
    // At most two passes, the second only after the first failed and
    // without the lists of known halfedges; each pass falls back on an
    // SP-curve of the piece when the core fails on it.
    *result = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        LIST_s* along_here = pass == 0 ? along : nullptr;
        LIST_s* ends_here = pass == 0 ? ends : nullptr;
        LIST_s* recheck_here = pass == 0 ? recheck : nullptr;
        IFA_result_t answer = IFA__face_x_curve(result, face, start, end, n_points, points, tolerance, along_here,
                                                ends_here, known_ends, fallback, assume_inside, recheck_here,
                                                coi_tolerance, coi_cap);
        if (answer != IFA_failure) return answer;
        *result = nullptr;

        const bool try_sp = !RES_is_within_half_precision(0.5 * tolerance) && fallback && !is_sp_curve(start->curve) &&
                            !fallback_given_up && face != nullptr && face->surface != nullptr;
        cvec sp_start{}, sp_end{};
        IFA_i* on_sp = nullptr;
        if (!try_sp || !sp_piece_of(&sp_start, &sp_end, start, end, face->surface, tolerance) ||
            IFA__face_x_curve(&on_sp, face, &sp_start, &sp_end, IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr,
                              known_ends, false, assume_inside, nullptr, coi_tolerance, coi_cap) == IFA_failure)
            continue;

        // The given piece cut at the ends found on the SP-curve; each
        // sub-piece intersected with this pass's lists.
        const double reach = tolerance > 0.0 ? tolerance : 0.5 * RES_linear();
        std::vector<cvec> cuts;
        IFA__cut_piece_at_ends(&cuts, start, end, on_sp, reach);
        IFA_i* joined = nullptr;
        answer = IFA_no_intersection;
        bool failed = false;
        for (size_t k = 0; k + 1 < cuts.size() && !failed; ++k) {
            IFA_i* part = nullptr;
            const IFA_result_t here =
                IFA__face_x_curve(&part, face, &cuts[k], &cuts[k + 1], n_points, points, tolerance, along_here,
                                  ends_here, known_ends, fallback, assume_inside, recheck_here, coi_tolerance, coi_cap);
            if (here == IFA_failure) {
                failed = true;
                break;
            }
            if (here == IFA_normal || (here == IFA_inside_face && answer != IFA_normal))
                answer = cuts.size() > 2 && here == IFA_inside_face ? IFA_normal : here;
            joined = IFA__join_interval_lists(joined, part, reach);
        }
        if (failed) continue;
        *result = joined;
        if (joined == nullptr) answer = IFA_no_intersection;
        return answer;
    }
    *result = nullptr;
    return IFA_failure;
}
