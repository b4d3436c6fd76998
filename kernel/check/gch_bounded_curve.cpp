// Checks of points on curves and of bounded pieces of curves: that a point
// lies on its curve, that a parameter evaluates to its point, that the two
// ends of a piece follow the curve's sense and coincide only where they may,
// and the same for tolerant points and pieces.
//
// Each is a check function: it answers true when the values pass, else
// reports one fault through `GCH__report` (a sub-check's fault first) and
// answers false. The guard of a check that evaluates geometry is set only
// while that evaluation runs and is clear on every way out.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Each guard belongs to one check, which passes at once while its own guard is set. A check
// reached during another check's evaluation therefore still runs in full.
constexpr int guard_cvec_parameter = 5;
constexpr int guard_order = 6;
constexpr int guard_point_on_curve = 7;

// A difference below RES_small counts as exactly zero, so rounding noise adds nothing to the
// squared distance.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Compares squared distances, which needs no square root, and the limit itself passes: offsets 3,
// 4, 0 with t = 5 give 25 <= 25, true.
bool within(vector p, vector q, double t)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= t * t;
}

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

char sense_of(const node* curve)
{
    // The field is found by name in the node's type, so one function serves every curve type. A
    // null curve, or a type without a sense field, reads as '+'.
    const int offset = curve == nullptr ? -1 : DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// The point of the start limit of an intersection or silhouette curve, or
// the null vector.
vector start_limit_point(const node* curve)
{
    const LIMIT_s* limit = nullptr;
    if (type_of(curve) == INTERSECTION_nt) limit = reinterpret_cast<const INTERSECTION_s*>(curve)->start;
    if (type_of(curve) == SILHOUETTE_nt) limit = reinterpret_cast<const SILHOUETTE_s*>(curve)->start;
    // The hvec list has variable length, so its length must be tested before hvec 0 is read.
    if (limit == nullptr || DS_variable_length(limit) < 1) return null_vector;
    return GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0].pvec;
}

// These types take their closure point from the start limit; other types do not have one to read
// that way.
bool is_chart_curve(const node* curve)
{
    const int type = type_of(curve);
    return type == INTERSECTION_nt || type == SILHOUETTE_nt;
}

// Steps 1, 3 and 4 of the cvec check: the parameter of a B-curve point is
// completed, a point without a parameter must lie on the curve, and a
// parameter must evaluate to the point.
bool cvec_point_and_parameter(cvec* c)
{
    // The parameter is written into the caller's cvec, so the later order check of
    // GCH_check_bounded_curve sees the completed value.
    if (type_of(c->curve) == B_CURVE_nt) QCU_parameterise_cvec(c, 1);
    // The point is searched for on the curve only when there is no parameter. With one, the
    // evaluation below already shows that the point lies on the curve.
    if (c->t == NULL_DOUBLE && !GCH_check_pvec_on_curve(c->pvec, c->curve)) return false;
    return GCH__cvec_parameter(c->curve, c->t, c->pvec);
}

}  // namespace

// Ends further apart than the linear resolution always pass. Coincident ends pass on a curve of
// closure 0, or on one of closure 3 when they meet at its closure point.
bool GCH__bounded_length(vector start, vector end, node* curve)
{
    const int closure = QCU_classify_curve(curve);
    if (closure == 0) return true;
    if (!within(start, end, RES_linear())) return true;
    if (closure == 3) {
        if (is_chart_curve(curve)) {
            const vector closure_point = start_limit_point(curve);
            // Testing the start alone is enough, since both ends are already known to coincide.
            if (!vector_is_null(closure_point) && within(start, closure_point, RES_linear())) return true;
        } else {
            const int type = type_of(curve);
            if (type == PE_CURVE_nt || type == B_CURVE_nt || type == SP_CURVE_nt) {
                QCU_p_space_class space{};
                QCU_classify_p_space(&space, curve);
                cvec at_start{};
                // For these types the closure point is the point at the low end of the parameter
                // range. An evaluation with a nonzero status proves nothing, so it falls through
                // to the fault.
                if (QCU_cvec_at_parm(&at_start, nullptr, 0, space.range.low, curve) == 0 &&
                    within(start, at_start.pvec, RES_linear()))
                    return true;
            }
        }
    }
    GCH__report(49, "Open curve $p has equal bounds $v, $v", static_cast<const void*>(curve), start, end);
    return false;
}

bool GCH_check_pvec_on_curve(vector point, node* curve)
{
    // A call that comes back here while the search below is running passes instead of recursing.
    if (GCH_guard_is_set(guard_point_on_curve)) return true;
    if (type_of(curve) == CPC_nt) return true;
    if (type_of(curve) == SILHOUETTE_nt) {
        const LIMIT_s* start = reinterpret_cast<const SILHOUETTE_s*>(curve)->start;
        if (start != nullptr && start->type == 'I') return true;
    }
    bool on_curve = false;
    {
        // The inner block ends the guard before the report is made; only the search runs under it.
        GCH_guard_scope guard(guard_point_on_curve);
        cvec foot{};
        on_curve = COI_pvec_curve(&foot, point, curve, NULL_DOUBLE);
    }
    if (on_curve) return true;
    GCH__report(52, "Pvec $v does not lie on curve", point);
    return false;
}

bool GCH__cvec_parameter(node* curve, double t, vector point)
{
    // A null parameter passes untested, so callers must check separately that the point lies on
    // the curve.
    if (t == NULL_DOUBLE || GCH_guard_is_set(guard_cvec_parameter)) return true;
    cvec at{};
    int status = 0;
    {
        GCH_guard_scope guard(guard_cvec_parameter);
        status = QCU_cvec_at_parm(&at, nullptr, 0, t, curve);
    }
    if (status == 3 || status == 4) return false;
    if (within(at.pvec, point, RES_linear())) return true;
    GCH__report(50, "Parameter $f does not correspond to pvec $v", t, point);
    return false;
}

// Takes the parameters by value: those completed here serve this check only and do not reach the
// caller.
bool GCH_check_pvecs_in_order(vector start, vector end, double t_start, double t_end, node* curve)
{
    const double sign = sense_of(curve) == '+' ? 1.0 : -1.0;
    const int closure = QCU_classify_curve(curve);
    if (GCH_guard_is_set(guard_order) || closure == 0) return true;
    {
        GCH_guard_scope guard(guard_order);
        if (t_start == NULL_DOUBLE) {
            cvec c{curve, start, NULL_DOUBLE};
            QCU_parameterise_cvec(&c, 0);
            t_start = c.t;
        }
        if (t_end == NULL_DOUBLE) {
            cvec c{curve, end, NULL_DOUBLE};
            QCU_parameterise_cvec(&c, 0);
            t_end = c.t;
        }
    }
    // On a closed chart curve one point is both start and finish, so its parameter may be that of
    // either extreme. On a range 0 to 10, a piece from 8 to the closure point could get 0 as its
    // end and look reversed, so such pieces are accepted.
    if (closure == 3) {
        if (!is_chart_curve(curve)) return true;
        const vector closure_point = start_limit_point(curve);
        if (!vector_is_null(closure_point) &&
            (within(start, closure_point, RES_linear()) || within(end, closure_point, RES_linear())))
            return true;
    }
    // The parameter must rise for sense '+' and fall otherwise. With sense '-', going from 2 to 5
    // gives 3 * -1 = -3 and fails; equal parameters give 0 and fail too.
    if ((t_end - t_start) * sign > 0) return true;
    if (type_of(curve) == PARACURVE_nt) {
        const CPC_s* cpc = reinterpret_cast<const PARACURVE_s*>(curve)->cpc;
        GCH__report(53, "Start and end pvecs $v  $v                              conflict with paracurve sense $c, "
                        "cpc sense $c",
                    start, end, sense_of(curve), cpc == nullptr ? '?' : cpc->sense);
    } else {
        GCH__report(53, "Start and end pvecs $v  $v conflict with sense $c", start, end, sense_of(curve));
    }
    return false;
}

bool GCH_check_cvec(cvec c)
{
    if (type_of(c.curve) == B_CURVE_nt) QCU_parameterise_cvec(&c, 1);
    // The order matters: null values and an invalid curve stop the chain before any geometry is
    // evaluated on them.
    const bool valid = c.curve != nullptr && !vector_is_null(c.pvec) && GCH__curve(c.curve) &&
                       (c.t != NULL_DOUBLE || GCH_check_pvec_on_curve(c.pvec, c.curve)) &&
                       GCH__cvec_parameter(c.curve, c.t, c.pvec);
    if (valid) return true;
    GCH__report(51, "Not a valid cvec $cvec", static_cast<const void*>(&c));
    return false;
}

// Compares node addresses, so two separate nodes with identical geometry count as different
// curves.
bool GCH__same_curve(const node* first, const node* second)
{
    if (first == second) return true;
    GCH__report(48, "Curves $p and $p differ", static_cast<const void*>(first), static_cast<const void*>(second));
    return false;
}

bool GCH_check_bounded_curve(cvec start, cvec end)
{
    bool valid = true;
    // The loop points at the local copies, so completed parameters carry into the checks below. It
    // stops at the first bad end.
    for (cvec* c : {&start, &end}) {
        if (cvec_point_and_parameter(c)) continue;
        GCH__report(51, "Not a valid cvec $cvec", static_cast<const void*>(c));
        valid = false;
        break;
    }
    valid = valid && GCH__same_curve(start.curve, end.curve) && GCH__curve(start.curve) &&
            GCH__bounded_length(start.pvec, end.pvec, start.curve) &&
            GCH_check_pvecs_in_order(start.pvec, end.pvec, start.t, end.t, start.curve);
    if (valid) return true;
    // Built only so that the report can print the piece.
    const bounded_curve piece = CNS_bcurve_of_cvecs(&start, &end);
    GCH__report(54, "Not a valid bounded curve $bounded_curve", static_cast<const void*>(&piece));
    return false;
}

// With check_curve false the caller must check the curve itself; GCH_check_tol_bounded_curve does
// so once for both ends.
bool GCH__tol_cvec(tol_cvec c, bool check_curve)
{
    cvec basic{c.curve, c.pvec, c.t};
    if (type_of(basic.curve) == B_CURVE_nt) QCU_parameterise_cvec(&basic, 1);
    const bool basic_valid = (!check_curve || GCH__curve(basic.curve)) &&
                             (basic.t != NULL_DOUBLE || GCH_check_pvec_on_curve(basic.pvec, basic.curve)) &&
                             GCH__cvec_parameter(basic.curve, basic.t, basic.pvec);
    if (!basic_valid) {
        GCH__report(51, "Not a valid cvec $cvec", static_cast<const void*>(&basic));
        GCH__report(159, "Basic cvec data in $tol_cvec invalid", static_cast<const void*>(&c));
        return false;
    }
    // A null tolerance counts as half the linear resolution, so with the other half added below
    // the centre may lie one full resolution from the point.
    const double tol = c.tol == NULL_DOUBLE ? RES_linear() / 2 : c.tol;
    if (vector_is_null(c.cntr) || within(c.cntr, c.pvec, RES_linear() / 2 + tol)) return true;
    GCH__report(159, "Supplied centre at $v not within tolerance $f of point at $v", c.cntr, tol, c.pvec);
    return false;
}

bool GCH_check_tol_cvec(tol_cvec c) { return GCH__tol_cvec(c, true); }

// Parameters completed inside GCH__tol_cvec stay in its copies, so the order check works out null
// ones again.
bool GCH_check_tol_bounded_curve(tol_cvec start, tol_cvec end, double mid_tol)
{
    bool valid = GCH__tol_cvec(start, false) && GCH__tol_cvec(end, false) &&
                 GCH__same_curve(start.curve, end.curve) && GCH__curve(start.curve) &&
                 GCH_check_pvecs_in_order(start.pvec, end.pvec, start.t, end.t, start.curve);
    if (valid) {
        cvec s{start.curve, start.pvec, start.t};
        cvec e{end.curve, end.pvec, end.t};
        // Runs only when all earlier checks passed, and a true answer fails the piece. An unset
        // centre is passed as a null pointer, not as a null vector.
        valid = !QCU_short_curve(&s, &e, start.tol, mid_tol, end.tol,
                                 vector_is_null(start.cntr) ? nullptr : &start.cntr,
                                 vector_is_null(end.cntr) ? nullptr : &end.cntr, 0);
    }
    if (valid) return true;
    tol_bounded_curve piece{};
    CNS_tol_bcurve_of_tol_cvecs(&piece, &start, &end, mid_tol);
    GCH__report(160, "Not a valid tol bounded curve $=tol_bounded_curve", static_cast<const void*>(&piece));
    return false;
}
