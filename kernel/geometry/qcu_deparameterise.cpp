// The curve evaluator: the one entry through which the kernel evaluates any
// curve at a parameter t, and its handed variant for one-sided evaluation
// at joins of piecewise curves.
//
// Both check the parameter, pull periodic parameters into their period,
// dispatch on the node type to the evaluator of the kind, and turn its
// answer into the common status: the cvec is filled only for an evaluated
// point (statuses 0 to 2, and 3 for PE curves) and left as it was
// otherwise. Nothing here allocates or registers a handler.
#include "kernel/geometry/qcu.h"

#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_DEPARAMETERISE";
constexpr double two_pi = 2.0 * std::numbers::pi;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Evaluates by kind; t becomes the parameter the kind returns where it
// returns one. `checked` is the plain evaluator (null-data check, chosen
// B-curve hand, PE periodic pull); otherwise the caller's hand is used.
vector dispatch(int& status, vector* derivatives, int n, double& t, node* curve, bool checked, bool hand,
                const char* routine)
{
    vector point = null_vector;
    status = 4;
    switch (type_of(curve)) {
    case LINE_nt: point = QCU__deparm_line(derivatives, n, t, curve, &status); break;
    case CIRCLE_nt:
        if (!RES_pull_parm_into_zeroth(t, 0.0, two_pi)) return point;
        point = QCU__deparm_circle(derivatives, n, t, curve, &status);
        break;
    case ELLIPSE_nt:
        if (!RES_pull_parm_into_zeroth(t, 0.0, two_pi)) return point;
        point = QCU__deparm_ellipse(derivatives, n, t, curve, &status);
        break;
    case PARACURVE_nt:
    case CPC_nt: {
        double parameter = t;
        point = QCU__deparm_parametric(derivatives, n, t, curve, &parameter, checked ? true : hand, &status);
        t = parameter;
        break;
    }
    case INTERSECTION_nt: {
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        if (c->start != nullptr && c->start->type == 'H') {
            interval range{};
            QCU_intersection_interval(&range, 0, c);
            if (!RES_pull_parm_into_zeroth(t, range.low, range.high - range.low)) return point;
        }
        double parameter = t;
        QCU_deparm_intersection(&point, &status, derivatives, &parameter, n, t, c, nullptr, nullptr);
        t = parameter;
        break;
    }
    case SILHOUETTE_nt: {
        double parameter = t;
        QCU__deparm_silhouette(&point, &status, derivatives, &parameter, n, t, reinterpret_cast<SILHOUETTE_s*>(curve));
        t = parameter;
        break;
    }
    case OFFSET_CURVE_nt:
        point = QCU__deparm_offset(&status, derivatives, n, t, curve);
        break;
    case OBSOLETE_SP_CURVE_nt: {
        double parameter = t;
        QCU__deparm_obs_sp_curve(&point, &status, derivatives, &parameter, n, t,
                                 reinterpret_cast<OBSOLETE_SP_CURVE_s*>(curve));
        t = parameter;
        break;
    }
    case PE_CURVE_nt: {
        double at = t;
        if (checked) {
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, curve);
            if (space.start == 0 && !RES_pull_parm_into_zeroth(at, space.range.low, space.range.high - space.range.low)) {
                ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "Bad data.");
                return point;
            }
        }
        QCU__deparm_pe(&point, &status, derivatives, n, at, false, reinterpret_cast<PE_CURVE_s*>(curve));
        break;
    }
    case B_CURVE_nt: {
        auto* b = reinterpret_cast<B_CURVE_s*>(curve);
        bool side = hand;
        if (checked) {
            if (b->nurbs == nullptr)
                ERR_report(module_name, file_label, routine, ERR_exception, 0, "No NURBS_CURVE for $node",
                           static_cast<void*>(curve));
            side = std::fabs(QCU_b_curve_end(b->nurbs) - t) > RES_angular();
        }
        double parameter = t;
        point = QCU__deparm_nurb(derivatives, n, t, curve, &parameter, side, &status);
        t = parameter;
        break;
    }
    case SP_CURVE_nt: {
        double parameter = t;
        point = QCU__deparm_sp_curve(derivatives, n, t, curve, &parameter, true, false, &status);
        t = parameter;
        break;
    }
    default: break;
    }
    return point;
}

int finish(cvec* out, vector* derivatives, int status, vector point, double t, node* curve)
{
    if (status <= 2 || (status == 3 && type_of(curve) == PE_CURVE_nt)) QCU_set_cvec(out, curve, point, t);
    if (derivatives != nullptr && status != 4) derivatives[0] = point;
    return status;
}

}  // namespace

int QCU_cvec_at_parm(cvec* out, vector* derivatives, int n, double t, node* curve)
{
    if (t == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "QCU_cvec_at_parm", ERR_mild_interface, 0,
                   "Parameter value t for cvec is null");
        return 4;
    }
    int status = 4;
    const vector point = dispatch(status, derivatives, n, t, curve, true, true, "QCU_cvec_at_parm");
    return finish(out, derivatives, status, point, t, curve);
}

int QCU_handed_cvec_at_parm(cvec* out, vector* derivatives, int n, double t, node* curve, bool hand)
{
    int status = 4;
    const vector point = dispatch(status, derivatives, n, t, curve, false, hand, "QCU_handed_cvec_at_parm");
    if (status <= 2) QCU_set_cvec(out, curve, point, t);
    if (derivatives != nullptr && status != 4) derivatives[0] = point;
    return status;
}
