// What the intersection of two surfaces looks like at a common point whose
// nature the tree method does not know, from the second-order conic of the
// intersection there: an ordinary point, an isolated point at the conic's
// mirror point, a terminator (hunted and recorded), a tangent curve, second-
// order agreement, or failure.
//
// Invariants: the out vector (`out->pvec`) is null unless an answer sets
// it; terminators and isolated points are recorded before the answer is
// returned; in classification (request kind 3) nothing is hunted.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
// Turns a pair of surface points into an integer answer by fitting a second-order conic at their
// midpoint and switching on its kind. Elliptic or parabolic guesses are avoided here: the conic's
// linear and squared coefficients alone give a centre, and doubling the step to it gives a
// candidate second point. That candidate is relaxed onto both surfaces and, if new, pushed on the
// pending list in `general`. Two kinds instead start a terminator hunt, unless the caller is
// classifying. The context supplies the tolerance, the working box and the flags that switch
// either search off.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_CONIC_ANALYSIS";
// Bounds both list walks below, so a chain that loops back on itself still ends.
constexpr long list_guard = 10000000L;

// One missing parameter is enough: u set and v null still asks for both to be found again.
bool needs_parameters(const svec* s)
{
    if (s->surface == nullptr || (s->u != NULL_DOUBLE && s->v != NULL_DOUBLE)) return false;
    const int type = DS_node_type(s->surface);
    return type == PARASURF_nt || type == PE_SURF_nt || type == CPS_nt;
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// The terminator hunt at the midpoint; `kind_four` changes the answers as
// for an isolated-point conic.
int hunt(hvec* out, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, const hvec& m,
         bool kind_four)
{
    // The answer when no hunt is made or it finds nothing.
    const int nothing = kind_four ? 3 : 0;
    if (context->help_given) return nothing;
    REL_terminator_s found{};
    const int state = REL_terminator_hunter(&found, context->surface_1, context->surface_2, m, NULL_DOUBLE, true,
                                            null_vector, false);
    // A terminator whose branches failed is still accepted; it is recorded with a branch count of
    // zero and answered with 3.
    if (state != REL_hunt_found && state != REL_hunt_found_branch_failed) return nothing;
    const int branches = found.branches != nullptr && found.n_branches > 0 ? found.n_branches : 0;
    hvec point = found.hvec;
    ISS__process_terminator(general, context, stack, &point, branches, found.branches, context->working_box);
    out->pvec = point.pvec;
    if (branches == 0) return 3;
    if (ISS__points_coincide(point.pvec, m.pvec, context->linear)) {
        if (kind_four)
            ERR_report(module_name, file_label, "ISS__conic_analysis", ERR_mild_internal, 0,
                       "Terminator found at doubly degenerate / hyperbolic point");
        return 2;
    }
    // The terminator lies away from the midpoint, so the answer depends on whether a branch of a
    // terminator can be matched to the midpoint's own pair. `out->pvec` keeps the terminator's
    // position even when this gives 0.
    svec on_1{context->surface_1, m.pvec, m.u[0], m.v[0]};
    svec on_2{context->surface_2, m.pvec, m.u[1], m.v[1]};
    const ISS_pvec_pair pair{&on_1, &on_2};
    int index = NULL_INT;
    return ISS_terminator_with_branch(&index, general, &pair, 2) != nullptr ? 7 : 0;
}
}  // namespace

// True only when a new pending point was added; a point already pending or lying on a result curve
// gives false.
bool ISS__isolated_at_mirror_point(ISS_supp_data* general, const hvec& midpoint, vector offset,
                                   ISS_G_context* context)
{
    if (!context->note_pending) return false;
    const double d = length_of(offset);
    double bound = 0.0;
    // The reach is half the current leaf's diagonal: a 6 by 8 by 0 box gives 5. With no tree or no
    // leaves it stays 0, so any positive offset is too long.
    if (context->tree != nullptr && context->leaf_count > 0) {
        if (context->current_leaf != nullptr) {
            const box& b = context->current_leaf->b;
            const vector diagonal{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
            bound = 0.5 * length_of(diagonal);
        } else {
            bound = context->growth_margin;
        }
    }
    const double linear = context->linear;
    // The lower limit rejects a mirror point that is the midpoint within tolerance, and keeps a
    // zero length out of the division below.
    if (d > bound || d <= linear) return false;
    REL_two_su_est_s estimate{};
    REL_su_est_from_hvec(&estimate, &midpoint, context->surface_1, context->surface_2, d, (1.0 / d) * offset);
    svec a{}, b{};
    int status = 0;
    if (!REL_to_two_surfaces(&a, &b, &status, 3, &estimate)) return false;
    const vector m = ISS_G_mid_point(&a, &b);
    if (!COI_pvec_in_box(m, context->working_box, NULL_DOUBLE)) return false;
    long guard = 0;
    for (const ISS_pending_point* p = general->pending_points; p != nullptr && guard < list_guard;
         p = p->next, ++guard)
        if (p->svec_1 != nullptr && p->svec_2 != nullptr &&
            ISS__points_coincide(ISS_G_mid_point(p->svec_1, p->svec_2), m, linear))
            return false;
    guard = 0;
    for (node* c = context->lists != nullptr ? context->lists->result_curves : nullptr;
         c != nullptr && guard < list_guard; c = ISS__next_curve(c), ++guard) {
        cvec on{};
        if (COI_pvec_curve(&on, m, c, NULL_DOUBLE)) return false;
    }
    // The entry gets svecs of its own because `a` and `b` are locals that end on return. It is
    // filled before it becomes the list head.
    auto* p = static_cast<ISS_pending_point*>(DS_alloc(sizeof(ISS_pending_point), 2, nullptr));
    p->svec_1 = QCU_new_svec(a.surface, a.pvec, a.u, a.v);
    p->svec_2 = QCU_new_svec(b.surface, b.pvec, b.u, b.v);
    p->done = 0;
    p->next = general->pending_points;
    general->pending_points = p;
    return true;
}

// Codes 0 and 1 can come with `out->pvec` set, so the vector alone does not tell the answer.
int ISS__conic_analysis(hvec* out, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, svec* svec_1,
                        svec* svec_2)
{
    *out = hvec{null_vector, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector, NULL_DOUBLE};
    hvec m{};
    m.pvec = ISS_G_mid_point(svec_1, svec_2);
    m.tangent = null_vector;
    m.t = NULL_DOUBLE;
    svec* svecs[2] = {svec_1, svec_2};
    for (int k = 0; k < 2; ++k) {
        svec* s = svecs[k];
        m.u[k] = s->u;
        m.v[k] = s->v;
        if (!needs_parameters(s)) continue;
        svec at{};
        // Parameters are sought on a local svec at the midpoint, leaving the caller's svecs
        // unchanged; if that fails, the values copied above stand.
        QCU_set_svec(&at, s->surface, m.pvec, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&at) == 0) {
            m.u[k] = at.u;
            m.v[k] = at.v;
        }
    }
    QSU_conic conic{};
    QSU_conic_frame frame{};
    QSU_conic_values values{};
    QSU_intersection_conic_args request{&conic, &frame, &values, svec_1->surface, svec_2->surface, m,
                                        {false, false}};
    if (!QSU_intersection_conic(request)) return 6;
    int second_code = 0;
    const int kind = QSU_classify_conic(&second_code, &conic, 0);
    // The centre lies at -D/A along the first axis and -E/C along the second. With A = 2 and D =
    // -0.1 it is 0.05 along the first axis, and the mirror point is 0.1 along it.
    const double A = conic.M[0];
    const double C = conic.M[4];
    const double D = conic.M[2];
    const double E = conic.M[5];
    const vector e1 = frame.axis1;
    const vector e2 = frame.axis2;
    const double linear = context->linear;
    const bool classify = ISS__which_caller(stack) == ISS_caller_classify;
    auto mirror = [&](vector o) { return ISS__isolated_at_mirror_point(general, m, o, context) ? 1 : 0; };
    switch (kind) {
    case 8: return 0;
    case 9: return 5;
    // Here the out vector carries a direction, not a position.
    case 7: out->pvec = e2; return 4;
    case 1:
    case 3:
        out->pvec = m.pvec - (D / A) * e1 - (E / C) * e2;
        // Only the first-axis part is doubled for the mirror point, although the centre in `out`
        // uses both axes; kind 2 does the same with the second axis.
        return mirror(-2.0 * (D / A) * e1);
    case 2:
        out->pvec = m.pvec - (D / A) * e1 - (E / C) * e2;
        return mirror(-2.0 * (E / C) * e2);
    case 5:
        out->pvec = m.pvec - (D / A) * e1;
        return mirror(-2.0 * (D / A) * e1);
    // No position is set for this kind, so `out->pvec` stays null.
    case 6: return mirror(-2.0 * (D / A) * e1);
    case 0: {
        if (!classify) return hunt(out, general, context, stack, m, false);
        const vector x = m.pvec - (D / A) * e1 - (E / C) * e2;
        if (ISS__points_coincide(x, m.pvec, linear)) return 2;
        // The radius solves |A|/2 * r^2 = linear. With linear 0.01 and A = 2 it is 0.1; a centre
        // 0.03 away leaves rho = 0.07, which warns, while one 0.095 away leaves 0.005, which does
        // not. The answer is 0 either way.
        const double r = std::sqrt(2.0 * linear / std::fabs(A));
        const double rho = r - length_of(x - m.pvec);
        if (std::fabs(rho) > linear && rho > 0.0)
            ERR_report(module_name, file_label, "ISS__conic_analysis", ERR_warning, 0,
                       "Given pvec is v. near a terminator around $v", x);
        return 0;
    }
    case 4:
        // Matches what the hunt answers for this kind when it finds nothing.
        if (classify) return 3;
        return hunt(out, general, context, stack, m, true);
    default:
        ERR_report(module_name, file_label, "ISS__conic_analysis", ERR_mild_internal, 0, "Unrecognised enum");
        return 6;
    }
}
