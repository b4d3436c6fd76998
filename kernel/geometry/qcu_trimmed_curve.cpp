// Trimmed curves: the ends of a "TRIMMED_CURVE" as points, as parameters of
// its basis curve and as a bounded curve, and the making of trimmed curves.
//
// The trimmed curve's own `sense` says which stored end is its start: '+'
// (`point_1`, `parm_1`), '-' (`point_2`, `parm_2`). The basis curve's sense
// says which way the parameter runs from start to end on a closed basis.
//
// Invariants:
// - A missing point or parameter is computed on demand and stored back; the
//   node is logged before its first change since a mark.
// - On a periodic basis the start parameter lies in the base period and the
//   end parameter beyond it in the basis direction by less than one period,
//   or by exactly one for a closed trimmed curve.
// - A failed evaluation stores nothing and matches nothing.
#include "kernel/geometry/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_TRIMMED_CURVE";

char sense_of(const node* curve) { return reinterpret_cast<const LINE_s*>(curve)->sense; }

bool coincident(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// The stored point and parameter of the trimmed curve's start (or end).
vector& stored_point(TRIMMED_CURVE_s* c, bool start) { return (start == (c->sense != '-')) ? c->point_1 : c->point_2; }
double& stored_parm(TRIMMED_CURVE_s* c, bool start) { return (start == (c->sense != '-')) ? c->parm_1 : c->parm_2; }

void log_node(TRIMMED_CURVE_s* c) { DS_log_if_old(reinterpret_cast<node*>(c)); }

vector end_point(vector* out, TRIMMED_CURVE_s* c, bool start)
{
    vector point = stored_point(c, start);
    if (vector_is_null(point)) {
        cvec at{};
        vector d[1];
        const int status = QCU_cvec_at_parm(&at, d, 0, stored_parm(c, start), c->basis_curve);
        if (status <= 2) {
            point = at.pvec;
        } else if (status == 3) {
            ERR_report(module_name, file_label, start ? "QCU_trimmed_curve_start" : "QCU_trimmed_curve_end",
                       ERR_warning, 0, "Call to QCU_cvec_at_parm got pvec $v only", d[0]);
            point = d[0];
        } else {
            ERR_report(module_name, file_label, start ? "QCU_trimmed_curve_start" : "QCU_trimmed_curve_end",
                       ERR_warning, 0, "Call to QCU_cvec_at_parm failed");
            *out = null_vector;
            return *out;
        }
        log_node(c);
        stored_point(c, start) = point;
    }
    *out = point;
    return point;
}

// The parameter of a stored point on the basis curve when none is stored.
double parameter_of(TRIMMED_CURVE_s* c, bool start)
{
    double t = stored_parm(c, start);
    if (t == NULL_DOUBLE) {
        cvec at{c->basis_curve, stored_point(c, start), NULL_DOUBLE};
        QCU_parameterise_cvec(&at, 1);
        t = at.t;
    }
    return t;
}

// On a basis closed but not periodic: when the end's point lies on the
// basis point at its low parameter, the parameter that end should take (low
// or high by which end it is and the basis direction), storing that point.
void settle_closed_basis_end(TRIMMED_CURVE_s* c, bool start, double* t, const QCU_p_space_class& space)
{
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, space.range.low, c->basis_curve) > 2) {
        ERR_report(module_name, file_label, start ? "QCU_trimmed_curve_start_t" : "QCU_trimmed_curve_end_t",
                   ERR_warning, 0, "Failed to deparameterise at start of closed (singular) basis curve");
        return;
    }
    vector& point = stored_point(c, start);
    if (vector_is_null(point) || !coincident(point, at.pvec)) return;
    const bool forward = sense_of(c->basis_curve) != '-';
    *t = (start == forward) ? space.range.low : space.range.high;
    log_node(c);
    point = at.pvec;
}

void store_parm(TRIMMED_CURVE_s* c, bool start, double t)
{
    if (stored_parm(c, start) != t) {
        log_node(c);
        stored_parm(c, start) = t;
    }
}

}  // namespace

vector QCU_trimmed_curve_start(vector* out, TRIMMED_CURVE_s* trimmed) { return end_point(out, trimmed, true); }

vector QCU_trimmed_curve_end(vector* out, TRIMMED_CURVE_s* trimmed) { return end_point(out, trimmed, false); }

double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed)
{
    double t = parameter_of(trimmed, true);
    if (t == NULL_DOUBLE) return t;
    QCU_p_space_class space{};
    switch (QCU_classify_curve(trimmed->basis_curve)) {
    case 0:
        QCU_classify_p_space(&space, trimmed->basis_curve);
        RES_pull_parm_into_zeroth(t, space.range.low, space.range.high - space.range.low);
        break;
    case 3:
        QCU_classify_p_space(&space, trimmed->basis_curve);
        settle_closed_basis_end(trimmed, true, &t, space);
        break;
    default: break;
    }
    store_parm(trimmed, true, t);
    return t;
}

double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed)
{
    double t = parameter_of(trimmed, false);
    if (t == NULL_DOUBLE) return t;
    QCU_p_space_class space{};
    switch (QCU_classify_curve(trimmed->basis_curve)) {
    case 0: {
        const double ts = QCU_trimmed_curve_start_t(trimmed);
        if (ts == NULL_DOUBLE) {
            ERR_report(module_name, file_label, "QCU_trimmed_curve_end_t", ERR_warning, 0,
                       "QCU_trimmed_curve_start_t failed - possibly returning invalid trimmed curve");
            break;
        }
        QCU_classify_p_space(&space, trimmed->basis_curve);
        const double period = space.range.high - space.range.low;
        const double eps = RES_angular();
        RES_pull_parm_into_zeroth(t, space.range.low, period);
        vector start_point{}, end_point_value{};
        QCU_trimmed_curve_start(&start_point, trimmed);
        QCU_trimmed_curve_end(&end_point_value, trimmed);
        if (!vector_is_null(start_point) && !vector_is_null(end_point_value) &&
            coincident(start_point, end_point_value) && std::fabs(t - ts) > eps)
            t = ts;
        const bool forward = sense_of(trimmed->basis_curve) != '-';
        for (int shifts = 0;; ++shifts) {
            const bool settled = forward ? !(t < ts || std::fabs(t - ts) <= eps) : !(t > ts || std::fabs(t - ts) <= eps);
            if (settled) break;
            if (shifts == 101) {
                ERR_report(module_name, file_label, "QCU_trimmed_curve_end_t", ERR_mild_internal, 0,
                           "Parameter $f invalid, abort", t);
                break;
            }
            t += forward ? period : -period;
        }
        break;
    }
    case 3:
        QCU_classify_p_space(&space, trimmed->basis_curve);
        settle_closed_basis_end(trimmed, false, &t, space);
        break;
    default: break;
    }
    store_parm(trimmed, false, t);
    return t;
}

bounded_curve QCU_trimmed_curve_bcurve(cvec* start, cvec* end, TRIMMED_CURVE_s* trimmed)
{
    node* basis = trimmed->basis_curve;
    vector p{};
    const double ts = QCU_trimmed_curve_start_t(trimmed);
    const double te = QCU_trimmed_curve_end_t(trimmed);
    *start = {basis, QCU_trimmed_curve_start(&p, trimmed), ts};
    *end = {basis, QCU_trimmed_curve_end(&p, trimmed), te};
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, basis);
    if (space.start == 0 && space.end == 0) {
        const double period = space.range.high - space.range.low;
        if (start->t != NULL_DOUBLE) RES_pull_parm_into_zeroth(start->t, space.range.low, period);
        if (end->t != NULL_DOUBLE) RES_pull_parm_into_zeroth(end->t, space.range.low, period);
    }
    return CNS_bcurve_of_cvecs(start, end);
}

int QCU_make_trimmed_curve(TRIMMED_CURVE_s** out, const cvec* start, const cvec* end, int permanence)
{
    node* basis = start->curve;
    if (permanence == DS_permanent && DS_node_permanence(basis) != DS_permanent) GDS_make_permanent(basis);
    *out = GDS_create_trimmed_curve(basis, start->pvec, end->pvec, start->t, end->t, permanence);
    if (*out == nullptr) return 1;
    QCU_trimmed_curve_start_t(*out);
    QCU_trimmed_curve_end_t(*out);
    return 0;
}

int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s** out, node* curve, int permanence)
{
    if (permanence == DS_permanent && DS_node_permanence(curve) != DS_permanent) GDS_make_permanent(curve);
    interval range{0.0, 1.0};
    if (DS_node_type(curve) == SP_CURVE_nt) QCU_sp_curve_interval(&range, reinterpret_cast<SP_CURVE_s*>(curve));
    const bool forward = sense_of(curve) != '-';
    *out = GDS_create_trimmed_curve(curve, null_vector, null_vector, forward ? range.low : range.high,
                                    forward ? range.high : range.low, permanence);
    if (*out == nullptr) return 1;
    vector p{};
    QCU_trimmed_curve_start(&p, *out);
    QCU_trimmed_curve_end(&p, *out);
    return 0;
}
