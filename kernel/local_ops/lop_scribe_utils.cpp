// LOP_SCRIBE_UTILS: cutting a B-curve between two points into pieces that
// can each be attached to an edge: one piece between consecutive
// discontinuities, or the two halves of a closed curve without any (an open
// piece without any goes whole). Every
// piece is a new B_CURVE of the curve's sense, bounded by a pair of cvecs
// in workspace; for a '-' curve the pieces come last first.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SCRIBE_UTILS";

char sense_of(const node* geometry) { return reinterpret_cast<const LINE_s*>(geometry)->sense; }

}  // namespace

B_CURVE_s* extract_curve(B_CURVE_s* curve, double t0, double t1)
{
    int n_reals = 0, n_knots = 0;
    BCU_extract_size(&n_reals, &n_knots, curve->nurbs, t0, t1, true);
    BGE_nurbs_curve_owner data(BGE_create_nurbs_curve(n_reals, n_knots));
    if (BCU_extract_interval(data.get(), curve->nurbs, t0, t1, true, nullptr, 0, 0) != 0)
        ERR_report(module_name, file_label, "extract_curve", ERR_severe, 0, "BCU curve extraction failed");
    B_CURVE_s* piece = nullptr;
    const CNS_b_curve_result_t made = CNS_b_curve_from_nurbs(&piece, data.get(), true, true, false, true, false);
    if (piece != nullptr) data.release();
    if (made != CNS_b_curve_made || piece == nullptr)
        ERR_report(module_name, file_label, "extract_curve", ERR_severe, 0, "CNS_b_curve_from_nurbs failed");
    GDS_make_permanent(reinterpret_cast<node*>(piece));
    if (QCU_b_curve_init_data(curve)->self_int == 2) QCU_b_curve_init_data(piece)->self_int = 2;
    if (sense_of(reinterpret_cast<node*>(curve)) == '-') GDS_flip_sense(reinterpret_cast<node*>(piece));
    return piece;
}

bool LOP__make_attachable_b_curves(int* count, LOP_cvec_pair** out, const cvec* start, const cvec* end)
{
    *count = 0;
    *out = nullptr;
    auto* curve = reinterpret_cast<B_CURVE_s*>(start->curve);
    const vector gap = start->pvec - end->pvec;
    const bool closed = std::sqrt(dot(gap, gap)) <= RES_linear();
    cvec s = *start, e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    const double t0 = range.low, t1 = range.high;
    const double a = RES_angular();

    std::vector<double> parms{t0};
    QCU_discontinuity_list list{};
    if (QCU_reg_discontinuities(&list, start->curve, 0, 1, t0, t1, false) == 0) {
        int k = 0;
        for (QCU_discontinuity* d = list.head; d != nullptr && k < list.count; d = d->next, ++k)
            if (std::fabs(d->parameter - t0) > a && std::fabs(d->parameter - t1) > a &&
                d->parameter > parms.back() + a)
                parms.push_back(d->parameter);
        QCU_free_discontinuities(&list);
    }
    if (parms.size() == 1 && !closed) {
        // A piece of a curve whose corners all lie outside it (or within the
        // angular precision of its ends): the report notes it, and the
        // piece goes on whole as a curve of its own.
        ERR_report(module_name, file_label, "LOP__make_attachable_b_curves", ERR_mild_internal, 0,
                   "Only one segment for open non-attachable B curve?");
    } else if (parms.size() == 1) {
        cvec middle{};
        double t_mid = 0.5 * (t0 + t1);
        if (QCU_mid_cvec(&middle, &s, &e, 2) <= 2) {
            if (middle.t == NULL_DOUBLE) QCU_parameterise_cvec(&middle, 1);
            if (middle.t != NULL_DOUBLE) t_mid = middle.t;
        }
        parms.push_back(t_mid);
    }
    parms.push_back(t1);

    const int n = static_cast<int>(parms.size()) - 1;
    auto* pieces = static_cast<LOP_cvec_pair*>(DS_alloc(static_cast<int>(sizeof(LOP_cvec_pair)) * n, 2, nullptr));
    const bool minus = sense_of(start->curve) == '-';
    for (int i = 0; i < n; ++i) {
        const int k = minus ? n - 1 - i : i;
        const double lower = parms[k], upper = parms[k + 1];
        B_CURVE_s* piece = extract_curve(curve, lower, upper);
        node* c = reinterpret_cast<node*>(piece);
        cvec at_lower{}, at_upper{};
        QCU_cvec_at_parm(&at_lower, nullptr, 0, lower, c);
        QCU_cvec_at_parm(&at_upper, nullptr, 0, upper, c);
        pieces[i] = minus ? LOP_cvec_pair{at_upper, at_lower} : LOP_cvec_pair{at_lower, at_upper};
    }
    *count = n;
    *out = pieces;
    return true;
}
